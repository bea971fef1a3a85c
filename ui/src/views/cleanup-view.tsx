import { ExternalLink } from "lucide-react";

import { platformTexts } from "../client/platform-texts";
import { FilePanel } from "../components/file-panel";
import { LocationCards } from "../components/location-cards";
import type { PageState } from "../state/use-page-state";

export function CleanupView({ page }: { page: PageState }) {
  return (
    <>
      <div className="section-title">
        <h2>Places that collect clutter</h2>
        <button type="button" className="text-button" onClick={() => void page.openRecycleBin()}>
          {platformTexts.openBin}
          <ExternalLink size={15} />
        </button>
      </div>
      <LocationCards page={page} kind="cleanup" />
      <p className="helper">
        Only supported cache folders are listed. Close browsers first. Cookies, history, passwords and sessions are not
        included.
      </p>
      {page.scanStatus !== null && (
        <>
          <div className="section-title">
            <h2>Files in the current scan</h2>
            <span>Nothing selected automatically</span>
          </div>
          <FilePanel page={page} />
        </>
      )}
    </>
  );
}
