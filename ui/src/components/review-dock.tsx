import { ArrowRight, Trash2 } from "lucide-react";
import { useEffect, useRef } from "react";

import { formatBytes } from "../format/bytes";
import type { PageState } from "../state/use-page-state";
import { keepFocusAbove } from "./bring-into-view";

export function ReviewDock({ page }: { page: PageState }) {
  const count = page.selection.length;
  const dock = useRef<HTMLDivElement>(null);
  useEffect(() => (dock.current === null ? undefined : keepFocusAbove(dock.current)), []);
  return (
    <div ref={dock} className={count > 0 ? "review-dock has-selection" : "review-dock"}>
      <div>
        <Trash2 size={19} />
        {count > 0 ? (
          <span>
            <strong>{`${count} file${count === 1 ? "" : "s"} selected`}</strong>
            <small>{`${formatBytes(page.selectionSize)} selected \u00b7 nothing changed yet`}</small>
          </span>
        ) : (
          <span>
            <strong>Your review is empty</strong>
            <small>Nothing goes until you say so.</small>
          </span>
        )}
      </div>
      <button
        type="button"
        className="primary"
        disabled={count === 0 || page.anythingRuns}
        onClick={page.openReviewDialog}
      >
        {"Review cleanup "}
        <ArrowRight size={17} />
      </button>
    </div>
  );
}
