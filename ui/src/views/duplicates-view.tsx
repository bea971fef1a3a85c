import { ArrowRight, Copy, Lock } from "lucide-react";

import { DuplicateGroups, ProtectedFolders } from "../components/duplicate-groups";
import type { PageState } from "../state/use-page-state";

export function DuplicatesView({ page }: { page: PageState }) {
  const { comparison, scanStatus } = page;
  return (
    <>
      <div className="section-title">
        <h2>{comparison !== null ? `${page.groups.length} duplicate groups` : "Compare a location"}</h2>
        <div>
          <button type="button" className="soft" disabled={page.anythingRuns} onClick={page.openProtectDialog}>
            <Lock size={15} />
            {" Protect a folder"}
          </button>
          {scanStatus !== null && (
            <button
              type="button"
              className="soft"
              disabled={page.anythingRuns || scanStatus.phase !== "complete"}
              onClick={page.compareScan}
            >
              <Copy size={15} />
              {" Compare contents"}
            </button>
          )}
        </div>
      </div>
      {page.protectedFolders.length > 0 && <ProtectedFolders page={page} />}
      {comparison !== null ? (
        <DuplicateGroups page={page} comparison={comparison} />
      ) : (
        <div className="empty illustrated">
          <Copy size={36} />
          <h3>Find the copies hiding in plain sight.</h3>
          <p>
            Choose a folder or drive, then compare matching file contents locally. Keep a preferred original from each
            group.
          </p>
          <button
            type="button"
            className="primary"
            disabled={page.anythingRuns}
            onClick={() => (scanStatus !== null ? page.compareScan() : page.openScanDialog("duplicates"))}
          >
            {"Start comparing "}
            <ArrowRight size={17} />
          </button>
        </div>
      )}
    </>
  );
}
