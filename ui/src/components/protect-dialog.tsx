import { Lock } from "lucide-react";

import type { PageState } from "../state/use-page-state";
import { markAutofocus, Modal } from "./modal";
import { NameText } from "./name-text";

export function ProtectDialog({ page }: { page: PageState }) {
  return (
    <Modal title="Protect a preferred folder" onClose={page.closeDialog}>
      <p>Files inside this folder can’t be added to review. Duplicate groups still need at least one copy kept.</p>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          page.protectFolder();
        }}
      >
        <label className="field">
          Folder path
          <input
            ref={markAutofocus}
            required
            value={page.pathText}
            onChange={(event) => page.setPathText(event.target.value)}
          />
        </label>
        <button type="button" className="soft" onClick={() => void page.chooseFolder()}>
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
