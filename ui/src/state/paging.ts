import type { DuplicateGroup } from "../client/types";

export const groupsPerPage = 30;
export const copiesPerPage = 25;

// The page to show of a list of count entries: the page asked for while it
// still has entries, else the last page that has any (0 for an empty list),
// so a list that shrinks under the page shown never leaves it empty.
export function lastPageWithEntries(page: number, count: number, perPage: number): number {
  return Math.min(page, Math.max(0, Math.ceil(count / perPage) - 1));
}

// The copy pages of the groups (group id -> page) after the groups changed:
// each moved back as far as its group now needs, a group that is gone
// forgotten; the same map when none moves.
export function copyPagesWithEntries(
  pages: ReadonlyMap<number, number>,
  groups: readonly DuplicateGroup[],
): ReadonlyMap<number, number> {
  let moved: Map<number, number> | null = null;
  for (const [id, page] of pages) {
    const count = groups.find((group) => group.id === id)?.items.length ?? 0;
    const shown = lastPageWithEntries(page, count, copiesPerPage);
    if (shown === page) continue;
    moved ??= new Map(pages);
    if (shown === 0) moved.delete(id);
    else moved.set(id, shown);
  }
  return moved ?? pages;
}
