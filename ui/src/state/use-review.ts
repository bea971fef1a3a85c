import { useCallback, useEffect, useMemo, useState, type Dispatch, type SetStateAction } from "react";

import { commands } from "../client/commands";
import { failureText } from "../client/failure-text";
import { platformTexts } from "../client/platform-texts";
import type { ComparisonStatus, DuplicateGroup, ItemView } from "../client/types";
import { maxHistoryRecords, type HistoryRecord } from "./local-storage";
import {
  failureMessages,
  historyRecord,
  isInsideAny,
  keptCopyId,
  keptCopyIds,
  maxSelection,
  mergedSelection,
  recycleMessage,
  reviewTexts,
  changedEntry,
  selectionChangedText,
  toggled,
  withoutRecycled,
  type Keepers,
  type SelectionEntry,
} from "./review";

interface ReviewInputs {
  inShell: boolean;
  scanId: number | undefined;
  anythingRuns: boolean;
  groups: readonly DuplicateGroup[];
  protectedFolders: readonly string[];
  setComparison: Dispatch<SetStateAction<ComparisonStatus | null>>;
  setHistory: Dispatch<SetStateAction<HistoryRecord[]>>;
  setForeground: (operation: "recycling" | null) => void;
  setMessage: (text: string) => void;
  setError: (text: string) => void;
  setDialog: (dialog: null) => void;
  setRefresh: Dispatch<SetStateAction<number>>;
}

// The review selection, the kept copies of the duplicate groups and the run
// that sends the selection to the Recycle Bin.
export function useReview(page: ReviewInputs) {
  const { scanId, anythingRuns, groups, protectedFolders } = page;
  const [selection, setSelection] = useState<readonly SelectionEntry[]>([]);
  const [keepers, setKeepers] = useState<Keepers>(new Map());

  // Over every group, so only when one of its inputs changes: while a large
  // comparison runs, each poll and each click renders the page again, with
  // tens of thousands of groups already received.
  const kept = useMemo(() => keptCopyIds(groups, keepers, protectedFolders), [groups, keepers, protectedFolders]);
  // The same function, and the same set of ticked ids, until what they
  // answer from changes: the rows and groups that take them are memoised.
  const isProtected = useCallback(
    (item: ItemView) => isInsideAny(item.path, protectedFolders) || kept.has(item.id),
    [protectedFolders, kept],
  );
  const keptCopyOf = useCallback(
    (group: DuplicateGroup) => keptCopyId(group, keepers, protectedFolders),
    [keepers, protectedFolders],
  );
  const selectedIds = useMemo(() => new Set(selection.map((entry) => entry.id)), [selection]);

  // A selected file that becomes a kept copy (groups arrive, a folder is
  // unprotected) leaves the selection: its box is disabled then, so it could
  // not be unticked, and a recycle run would be refused over it.
  useEffect(() => {
    setSelection((current) => {
      const left = current.filter((entry) => entry.scanId !== scanId || !kept.has(entry.id));
      return left.length === current.length ? current : left;
    });
  }, [kept, scanId]);

  function toggleSelection(item: ItemView) {
    if (anythingRuns || scanId === undefined || item.note !== null || isProtected(item)) return;
    const next = toggled(selection, item, scanId);
    if (next === null) page.setError(reviewTexts.selectionFull);
    else setSelection(next);
  }

  function chooseKeeper(group: DuplicateGroup, itemId: number) {
    setKeepers((current) => new Map(current).set(group.id, itemId));
    setSelection((current) => current.filter((entry) => entry.id !== itemId));
  }

  function reviewExtraCopies() {
    if (anythingRuns || scanId === undefined) return;
    const extras = groups.flatMap((group) =>
      group.items
        .filter((item) => !isProtected(item) && item.note === null)
        .map((item) => ({ ...item, scanId })),
    );
    const merged = mergedSelection(selection, extras);
    setSelection(merged.slice(0, maxSelection));
    page.setMessage(merged.length > maxSelection ? reviewTexts.extrasCut : reviewTexts.extrasAdded);
  }

  async function recycleSelection() {
    if (selection.length === 0 || anythingRuns) return;
    page.setForeground("recycling");
    page.setMessage("");
    page.setError("");
    try {
      // What was reviewed must still be what would go: the same scan, and no
      // entry that has since become a kept or protected copy.
      const reviewedIn = selection[0].scanId;
      const changed = changedEntry(selection, scanId, isProtected);
      if (changed !== null) throw new Error(selectionChangedText(changed));
      if (!page.inShell) {
        page.setMessage(reviewTexts.previewRecycle);
        setSelection([]);
        page.setDialog(null);
        return;
      }
      const result = await commands.recycle(
        reviewedIn,
        selection.map((entry) => entry.id),
      );
      const recycled = new Set(result.recycled);
      page.setHistory((current) => [historyRecord(result, Date.now()), ...current].slice(0, maxHistoryRecords));
      setSelection((current) => current.filter((entry) => !recycled.has(entry.id)));
      page.setMessage(recycleMessage(result, platformTexts.movedTo));
      if (result.failed.length > 0) page.setError(failureMessages(result));
      else page.setDialog(null);
      page.setComparison((current) => current && withoutRecycled(current, result.recycled));
      page.setRefresh((current) => current + 1);
    } catch (reason) {
      page.setError(failureText(reason));
    } finally {
      page.setForeground(null);
    }
  }

  return {
    state: {
      selection,
      keepers,
      selectionSize: selection.reduce((sum, entry) => sum + entry.logical, 0),
      selectedIds,
      keptCopyOf,
      isProtected,
    },
    flows: {
      toggleSelection,
      chooseKeeper,
      reviewExtraCopies,
      recycleSelection,
      removeFromSelection: (itemId: number) =>
        setSelection((current) => current.filter((entry) => entry.id !== itemId)),
    },
    // Used by the page's own flows, not by the markup.
    clearForNewScan() {
      setSelection([]);
      setKeepers(new Map());
    },
    dropInside(folder: string) {
      setSelection((current) => current.filter((entry) => !isInsideAny(entry.path, [folder])));
    },
  };
}
