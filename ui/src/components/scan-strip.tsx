import { Bookmark, FolderOpen, Pause, RefreshCw } from "lucide-react";

import type { ScanStatus } from "../client/types";
import { formatBytes } from "../format/bytes";
import { formatCount } from "../format/counts";
import { visibleText } from "../format/visible-text";
import type { PageState } from "../state/use-page-state";
import { NameText } from "./name-text";
import { Spinner } from "./spinner";

function stateText(page: PageState, status: ScanStatus): string {
  if (page.stopping) return "Stopping\u2026";
  if (page.busy) return "Working\u2026";
  if (page.scanning) return "Scanning";
  if (page.comparing && page.comparison !== null) {
    return `Comparing ${page.comparison.checked}/${page.comparison.candidates}`;
  }
  if (status.phase === "cancelled") return "Partial results";
  return "Scan complete";
}

// The scanned location in one row, with its counters, its state and the
// Stop, Rescan and Save buttons.
export function ScanStrip({ page, status }: { page: PageState; status: ScanStatus }) {
  const { path } = status.root;
  return (
    <section className="scan-strip">
      <FolderOpen size={21} />
      <div className="scan-location">
        <strong title={visibleText(path)}>
          <NameText text={path} />
        </strong>
        <span>
          {`${formatCount(status.visited)} files \u00b7 ${formatBytes(status.root.logical)} scanned \u00b7 ${status.skipped} skipped`}
        </span>
      </div>
      <span className={page.anythingRuns ? "scan-state running" : "scan-state"}>
        <span />
        {stateText(page, status)}
      </span>
      {page.anythingRuns && !page.busy ? (
        <button type="button" className="soft" disabled={page.stopping} onClick={() => void page.stop()}>
          {page.stopping ? (
            <>
              <Spinner />
              {" Stopping\u2026"}
            </>
          ) : (
            <>
              <Pause size={15} />
              {" Stop"}
            </>
          )}
        </button>
      ) : (
        <>
          <button
            type="button"
            className="icon-button"
            aria-label="Rescan location"
            disabled={page.anythingRuns}
            onClick={() => void page.startScan(path, page.scanIntent)}
          >
            <RefreshCw size={16} />
          </button>
          <button type="button" className="icon-button" aria-label="Save location" onClick={page.saveLocation}>
            <Bookmark size={17} />
          </button>
        </>
      )}
    </section>
  );
}
