import type { ComparisonStatus, DuplicateGroup, ItemView, RecycleResult } from "../client/types";
import { formatBytes } from "../format/bytes";
import { fileWord } from "../format/counts";
import { isInsideFolder } from "../format/paths";
import type { HistoryRecord } from "./local-storage";

// One file picked for review, with the scan that was current when it was picked.
export type SelectionEntry = ItemView & { scanId: number };

export type Keepers = ReadonlyMap<number, number>; // group id -> kept item id

export const maxSelection = 100;

export const reviewTexts = {
  selectionFull: "Review up to 100 files per batch.",
  selectionChanged: "Selection changed. Review these files again.",
  extrasCut: "The first 100 selected files are ready for review. Complete this batch before selecting more.",
  extrasAdded: "Additional copies added to review. Protected copies stay unselected.",
  previewRecycle: "Preview only. No files were changed.",
};

// Why a reviewed entry may no longer go: picked in an earlier scan than the
// current one, or now a protected copy.
export type ChangedEntry = { entry: SelectionEntry; reason: "otherScan" | "protected" };

// The first entry that makes the selection no longer what was reviewed, or
// null when all of it still stands.
export function changedEntry(
  selection: readonly SelectionEntry[],
  scanId: number | undefined,
  isProtected: (item: ItemView) => boolean,
): ChangedEntry | null {
  for (const entry of selection) {
    if (entry.scanId !== scanId) return { entry, reason: "otherScan" };
    if (isProtected(entry)) return { entry, reason: "protected" };
  }
  return null;
}

// The refusal, naming the file it is about; the notice shows the path's
// escapes as it shows every name.
export function selectionChangedText({ entry, reason }: ChangedEntry): string {
  const { path } = entry;
  const why = reason === "protected" ? "is now a protected copy" : "was picked in an earlier scan";
  return `${reviewTexts.selectionChanged} ${path} ${why}.`;
}

export function isInsideAny(path: string, folders: readonly string[]): boolean {
  return folders.some((folder) => isInsideFolder(path, folder));
}

// The copy of a group that must stay: the user's choice, else the first copy
// inside a protected folder, else the first copy. A choice counts only while
// the group still holds that item: group ids are positions in the comparison,
// so after a new comparison a stale choice would leave a group with no kept
// copy at all, and every copy selectable.
export function keptCopyId(group: DuplicateGroup, keepers: Keepers, protectedFolders: readonly string[]): number {
  const chosen = keepers.get(group.id);
  if (chosen !== undefined && group.items.some((item) => item.id === chosen)) return chosen;
  const inProtected = group.items.find((item) => isInsideAny(item.path, protectedFolders));
  return (inProtected ?? group.items[0]).id;
}

export function keptCopyIds(
  groups: readonly DuplicateGroup[],
  keepers: Keepers,
  protectedFolders: readonly string[],
): ReadonlySet<number> {
  return new Set(groups.map((group) => keptCopyId(group, keepers, protectedFolders)));
}

// The selection with the item added or, when it holds it already, taken
// out; null when the item would be one more than a batch takes.
export function toggled(
  selection: readonly SelectionEntry[],
  item: ItemView,
  scanId: number,
): SelectionEntry[] | null {
  if (selection.some((entry) => entry.id === item.id && entry.scanId === scanId)) {
    return selection.filter((entry) => entry.id !== item.id);
  }
  if (selection.length >= maxSelection) return null;
  return [...selection, { ...item, scanId }];
}

// The selection followed by the extras, one entry per item id: an id keeps
// the place where it first appears (a Map keeps a key's first position when
// it is set again) and the record it last came with.
export function mergedSelection(
  selection: readonly SelectionEntry[],
  extras: readonly SelectionEntry[],
): SelectionEntry[] {
  const byId = new Map<number, SelectionEntry>();
  for (const entry of [...selection, ...extras]) byId.set(entry.id, entry);
  return [...byId.values()];
}

// The comparison after a recycle run: recycled copies leave their groups,
// and a group left with a single copy is no longer a group of duplicates.
export function withoutRecycled(comparison: ComparisonStatus, recycled: readonly number[]): ComparisonStatus {
  const gone = new Set(recycled);
  const groups = comparison.groups
    .map((group) => ({ ...group, items: group.items.filter((item) => !gone.has(item.id)) }))
    .filter((group) => group.items.length >= 2);
  return { ...comparison, groups };
}

export function historyRecord(result: RecycleResult, at: number): HistoryRecord {
  return {
    at,
    files: result.recycled.length,
    bytes: result.bytesMoved,
    failed: result.failed.length,
    freeChange: result.freeSpaceChange,
  };
}

// "2 files moved to the Recycle Bin (1.0 MiB). Free-space change: −512 KiB."
// movedTo is the platform's wording of " moved to the Recycle Bin".
export function recycleMessage(result: RecycleResult, movedTo: string): string {
  const count = result.recycled.length;
  const change = result.freeSpaceChange;
  const sign = change < 0 ? "\u2212" : change > 0 ? "+" : "";
  return (
    `${count} ${fileWord(count)}${movedTo} (${formatBytes(result.bytesMoved)}). ` +
    `Free-space change: ${sign}${formatBytes(Math.abs(change))}.`
  );
}

export function failureMessages(result: RecycleResult): string {
  return result.failed.map(([, message]) => message).join(" \u00b7 ");
}
