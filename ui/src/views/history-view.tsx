import { Check, History } from "lucide-react";

import { platformTexts } from "../client/platform-texts";
import { formatBytes } from "../format/bytes";
import { fileWord } from "../format/counts";
import { formatDateTime } from "../format/dates";
import type { PageState } from "../state/use-page-state";

export function HistoryView({ page }: { page: PageState }) {
  return (
    <>
      <div className="section-title">
        <h2>Recent cleanup sessions</h2>
        <button
          type="button"
          className="text-button"
          disabled={page.history.length === 0}
          onClick={page.clearHistory}
        >
          Clear local history
        </button>
      </div>
      {page.history.length > 0 ? (
        <div className="history-list">
          {page.history.map((record, index) => (
            <article key={`${index}:${record.at}`}>
              <div className="history-icon">
                <Check size={20} />
              </div>
              <div>
                <h3>{`${record.files} ${fileWord(record.files)}${platformTexts.movedTo}`}</h3>
                <p>{`${formatDateTime(record.at)} \u00b7 ${record.failed} skipped or failed`}</p>
              </div>
              <strong>{formatBytes(record.bytes)}</strong>
            </article>
          ))}
        </div>
      ) : (
        <div className="empty illustrated">
          <History size={35} />
          <h3>A clean slate.</h3>
          <p>
            Completed cleanup sessions appear here with dates and counts. File paths aren’t saved in this history.
          </p>
        </div>
      )}
      <p className="helper">{platformTexts.historyHelper}</p>
    </>
  );
}
