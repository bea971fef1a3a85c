import { Check, Copy, ExternalLink, Lock, ShieldCheck, X } from "lucide-react";
import { memo, useRef, type RefObject } from "react";

import { platformTexts } from "../client/platform-texts";
import type { ComparisonStatus, DuplicateGroup } from "../client/types";
import { formatBytes } from "../format/bytes";
import { formatDate } from "../format/dates";
import { visibleText } from "../format/visible-text";
import { copiesPerPage, groupsPerPage } from "../state/paging";
import type { PageState } from "../state/use-page-state";
import { bringTopIntoView } from "./bring-into-view";
import { useFirstScreenful } from "./first-screenful";
import { NameAndPath, NameText } from "./name-text";

export function ProtectedFolders({ page }: { page: PageState }) {
  return (
    <div className="protected-folders">
      {page.protectedFolders.map((folder) => (
        <span key={folder} title={visibleText(folder)}>
          <Lock size={13} />
          <NameText text={folder} />
          <button
            type="button"
            aria-label={`Unprotect ${visibleText(folder)}`}
            onClick={() => page.unprotectFolder(folder)}
          >
            <X size={14} />
          </button>
        </span>
      ))}
    </div>
  );
}

function DuplicateSummary({
  page,
  comparison,
  top,
}: {
  page: PageState;
  comparison: ComparisonStatus;
  top: RefObject<HTMLDivElement | null>;
}) {
  return (
    <div ref={top} className="duplicate-summary">
      <button
        type="button"
        className="soft"
        disabled={page.anythingRuns || page.groups.length === 0}
        onClick={page.reviewExtraCopies}
      >
        Review extra copies
      </button>
      <strong>{formatBytes(page.extraBytes)}</strong>
      <span>in additional copies · logical size, not guaranteed recoverable space</span>
      {comparison.skipped > 0 && <span>{`${comparison.skipped} files could not be compared`}</span>}
    </div>
  );
}

interface GroupProps {
  group: DuplicateGroup;
  keeper: number;
  copyPage: number;
  selectedIds: ReadonlySet<number>;
  locked: boolean;
  isProtected: PageState["isProtected"];
  toggleSelection: PageState["toggleSelection"];
  chooseKeeper: PageState["chooseKeeper"];
  reveal: PageState["reveal"];
  turnGroupPage: PageState["turnGroupPage"];
}

// Memoised: while a comparison runs, each poll renders the view again, but a
// group shown already renders again only when something it shows changes.
const GroupSection = memo(function GroupSection({
  group,
  keeper,
  copyPage,
  selectedIds,
  locked,
  isProtected,
  toggleSelection,
  chooseKeeper,
  reveal,
  turnGroupPage,
}: GroupProps) {
  const count = group.items.length;
  const section = useRef<HTMLElement>(null);
  const turn = (by: 1 | -1) => {
    turnGroupPage(group.id, by);
    bringTopIntoView(section.current);
  };
  return (
    <section ref={section} className="duplicate-group">
      <div className="group-title">
        <span>
          <Copy size={17} />
          {" "}
          {count}
          {" identical copies"}
        </span>
        <strong>{`${formatBytes(group.bytes)} each`}</strong>
      </div>
      {group.items.slice(copyPage * copiesPerPage, (copyPage + 1) * copiesPerPage).map((item) => {
        const kept = item.id === keeper;
        const name = visibleText(item.name);
        return (
          <div key={item.id} className={kept ? "duplicate-row keeper" : "duplicate-row"}>
            <input
              type="checkbox"
              aria-label={`Review ${name}`}
              checked={selectedIds.has(item.id)}
              disabled={locked || isProtected(item)}
              onChange={() => toggleSelection(item)}
            />
            <div className="file-name">
              <NameAndPath item={item} />
              <small>{`Modified ${formatDate(item.modified)}`}</small>
            </div>
            {kept ? (
              <button
                type="button"
                className="keep-active"
                disabled={locked}
                onClick={() => chooseKeeper(group, item.id)}
              >
                <Check size={15} />
                {" Keeping"}
              </button>
            ) : (
              <button
                type="button"
                className="soft"
                disabled={locked}
                onClick={() => chooseKeeper(group, item.id)}
              >
                <ShieldCheck size={15} />
                {" Keep this copy"}
              </button>
            )}
            <button
              type="button"
              className="icon-button"
              aria-label={`Show ${name}${platformTexts.showIn}`}
              onClick={() => void reveal(item)}
            >
              <ExternalLink size={16} />
            </button>
          </div>
        );
      })}
      {count > copiesPerPage && (
        <div className="pagination">
          <span>{`${count} copies \u00b7 25 per page`}</span>
          <div>
            <button
              type="button"
              className="soft"
              disabled={copyPage === 0}
              onClick={() => turn(-1)}
            >
              Previous copies
            </button>
            <button
              type="button"
              className="soft"
              disabled={(copyPage + 1) * copiesPerPage >= count}
              onClick={() => turn(1)}
            >
              Next copies
            </button>
          </div>
        </div>
      )}
    </section>
  );
});

function emptyHeading(comparison: ComparisonStatus): string {
  if (comparison.phase === "comparing") return "Comparing file contents\u2026";
  if (comparison.phase === "cancelled") return "Comparison stopped";
  return "No exact duplicates found";
}

// The groups drawn first: more than the window at its opening size (920
// pixels high) shows below the summary.
const groupsInAWindow = 4;

// The summary, the current page of groups and the group pager.
export function DuplicateGroups({ page, comparison }: { page: PageState; comparison: ComparisonStatus }) {
  const { groups } = page;
  const shown = useFirstScreenful(
    groups.slice(page.page * groupsPerPage, (page.page + 1) * groupsPerPage),
    groupsInAWindow,
  );
  const top = useRef<HTMLDivElement>(null);
  const turn = (by: 1 | -1) => {
    page.turnPage(by);
    bringTopIntoView(top.current);
  };
  return (
    <>
      <DuplicateSummary page={page} comparison={comparison} top={top} />
      {shown.map((group) => (
        <GroupSection
          key={group.id}
          group={group}
          keeper={page.keptCopyOf(group)}
          copyPage={page.groupPages.get(group.id) ?? 0}
          selectedIds={page.selectedIds}
          locked={page.anythingRuns}
          isProtected={page.isProtected}
          toggleSelection={page.toggleSelection}
          chooseKeeper={page.chooseKeeper}
          reveal={page.reveal}
          turnGroupPage={page.turnGroupPage}
        />
      ))}
      {groups.length === 0 && (
        <div className="empty">
          <Copy size={24} />
          <h3>{emptyHeading(comparison)}</h3>
          <p>Only byte-identical files count. Hard links and empty files are excluded.</p>
        </div>
      )}
      {groups.length > groupsPerPage && (
        <div className="pagination">
          <span>{`${groups.length} groups`}</span>
          <div>
            <button type="button" disabled={page.page === 0} onClick={() => turn(-1)}>
              Previous
            </button>
            <span>{page.page + 1}</span>
            <button
              type="button"
              disabled={(page.page + 1) * groupsPerPage >= groups.length}
              onClick={() => turn(1)}
            >
              Next
            </button>
          </div>
        </div>
      )}
    </>
  );
}
