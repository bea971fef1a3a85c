import { ArrowRight, FolderOpen } from "lucide-react";

import { platformTexts } from "../client/platform-texts";
import type { PageState } from "../state/use-page-state";
import { ActivityCard } from "./activity-card";
import { markAutofocus, Modal } from "./modal";
import { NameText } from "./name-text";
import { usePathField } from "./path-field";
import { Spinner } from "./spinner";

export function ScanDialog({ page }: { page: PageState }) {
  const path = usePathField(page.chooseFolder);
  const locked = page.busy || page.choosingFolder;
  const blank = path.text.trim() === "";
  // Nothing starts while a scan, a comparison or a recycle run goes on.
  const cannotStart = locked || blank || page.anythingRuns;
  return (
    <Modal title="Choose your starting point" locked={locked} onClose={() => !page.busy && page.closeDialog()}>
      <p>Scan one local folder or drive. Review its files before making changes.</p>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          // The path goes as typed: a name may begin or end with a blank.
          if (!cannotStart) void page.startScan(path.text, page.dialogIntent);
        }}
      >
        <label className="field">
          Folder or drive path
          <input
            id="scan-path"
            ref={markAutofocus}
            required
            placeholder={platformTexts.pathPlaceholder}
            value={path.text}
            onChange={(event) => path.setText(event.target.value)}
          />
        </label>
        {page.busy && (
          <ActivityCard operation={page.foreground} status={null} analysis={null} stopping={false} selected={0} />
        )}
        <button type="button" className="soft" disabled={locked} onClick={() => void path.browse()}>
          {page.choosingFolder ? (
            <>
              <Spinner />
              {" Choosing folder\u2026"}
            </>
          ) : (
            <>
              <FolderOpen size={16} />
              {" Browse folders"}
            </>
          )}
        </button>
        {page.error !== "" && (
          <p className="modal-error" role="alert">
            <NameText text={page.error} />
          </p>
        )}
        <div className="modal-actions">
          <button type="button" className="soft" disabled={locked} onClick={page.closeDialog}>
            Cancel
          </button>
          <button type="submit" className="primary" disabled={cannotStart}>
            {page.busy ? (
              <>
                <Spinner />
                {" Opening\u2026"}
              </>
            ) : (
              <>
                <ArrowRight size={16} />
                {" Start scan"}
              </>
            )}
          </button>
        </div>
      </form>
    </Modal>
  );
}
