import { Lock } from "lucide-react";

import type { PageState } from "../state/use-page-state";
import { markAutofocus, Modal } from "./modal";
import { NameText } from "./name-text";
import { usePathField } from "./path-field";

export function ProtectDialog({ page }: { page: PageState }) {
  const path = usePathField(page.chooseFolder);
  return (
    <Modal title="Protect a preferred folder" onClose={page.closeDialog}>
      <p>Files inside this folder can’t be added to review. Duplicate groups still need at least one copy kept.</p>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          page.protectFolder(path.text);
        }}
      >
        <label className="field">
          Folder path
          <input
            ref={markAutofocus}
            required
            value={path.text}
            onChange={(event) => path.setText(event.target.value)}
          />
        </label>
        <button type="button" className="soft" onClick={() => void path.browse()}>
          Browse folders
        </button>
        {page.error !== "" && (
          <p role="alert">
            <NameText text={page.error} />
          </p>
        )}
        <div className="modal-actions">
          <button type="submit" className="primary">
            {"Protect folder "}
            <Lock size={16} />
          </button>
        </div>
      </form>
    </Modal>
  );
}
