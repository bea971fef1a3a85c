import { Trash2, X } from "lucide-react";

import { platformTexts } from "../client/platform-texts";
import { formatBytes } from "../format/bytes";
import { fileWord } from "../format/counts";
import { visibleText } from "../format/visible-text";
import type { PageState } from "../state/use-page-state";
import { ActivityCard } from "./activity-card";
import { Modal } from "./modal";
import { NameAndPath, NameText } from "./name-text";
import { Spinner } from "./spinner";

export function ReviewDialog({ page }: { page: PageState }) {
  const count = page.selection.length;
  return (
    <Modal title="A final look before cleanup" locked={page.busy} onClose={() => !page.busy && page.closeDialog()}>
      <div className="review-summary">
        <strong>{formatBytes(page.selectionSize)}</strong>
        <span>{`${count} selected ${fileWord(count)}`}</span>
      </div>
      {page.busy && (
        <ActivityCard operation={page.foreground} status={null} analysis={null} stopping={false} selected={count} />
      )}
      <p>{platformTexts.reviewExplanation}</p>
      {!page.inShell && <p className="modal-error">Sample preview only. No files will change.</p>}
      <div className="review-items">
        {page.selection.map((entry) => (
          <div key={entry.id}>
            <div>
              <NameAndPath item={entry} />
            </div>
            <span>{formatBytes(entry.logical)}</span>
            <button
              type="button"
              className="icon-button"
              aria-label={`Remove ${visibleText(entry.name)} from review`}
              disabled={page.busy}
              onClick={() => page.removeFromSelection(entry.id)}
            >
              <X size={16} />
            </button>
          </div>
        ))}
      </div>
      {page.error !== "" && (
        <p className="modal-error" role="alert">
          <NameText text={page.error} />
        </p>
      )}
      <div className="modal-actions">
        <button type="button" className="soft" disabled={page.busy} onClick={page.closeDialog}>
          Keep reviewing
        </button>
        <button
          type="button"
          className="primary"
          disabled={count === 0 || page.anythingRuns}
          onClick={() => void page.recycleSelection()}
        >
          {page.busy ? (
            <>
              <Spinner />
              {"Moving files\u2026"}
            </>
          ) : (
            <>
              <Trash2 size={17} />
              {platformTexts.moveToBin}
            </>
          )}
        </button>
      </div>
    </Modal>
  );
}
