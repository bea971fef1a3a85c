import { useEffect, useMemo, useRef, useState } from "react";

import { commands } from "../client/commands";
import { failureText } from "../client/failure-text";
import { isAbsoluteFolderPath, platformTexts } from "../client/platform-texts";
import {
  sampleComparison,
  sampleFiles,
  sampleProtectFolder,
  sampleScanFolder,
  sampleScanStatus,
} from "../client/preview-data";
import { runsInShell } from "../client/shell";
import type { ItemView } from "../client/types";
import type { ViewKey } from "../views/view-table";
import { previewRows, type FileFilters } from "./preview-rows";
import { useCleanupTargets } from "./use-cleanup-targets";
import { useComparison } from "./use-comparison";
import { copyPagesWithEntries, groupsPerPage, lastPageWithEntries } from "./paging";
import { pageSize, useListQuery } from "./use-list-query";
import { usePreferences } from "./use-preferences";
import { useReview } from "./use-review";
import { useScanStatus } from "./use-scan-status";
import { useSessionScan } from "./use-session-scan";
import { useStableOperations } from "./use-stable-operations";

export type ScanIntent = "large" | "cleanup" | "duplicates";
export type ForegroundOperation = "opening" | "comparing" | "recycling";
export type DialogKey = "scan" | "protect" | "review" | "about";

const cleanupAgeDays = 7;
const largeMinSize = 100 * 1024 * 1024;

export const pageTexts = {
  previewReveal: "Preview only. Explorer opens in the Windows app.",
  historyCleared: "Local cleanup history cleared.",
};

const noFilters: FileFilters = { search: "", minSize: 0, olderDays: 0, extension: "" };

// The whole state of the page and every operation on it, put together from
// one hook for each flow (stored preferences, clean-up locations, the scan's
// status, the comparison, the file list, the review); what is left here
// starts scans and runs the dialogs, views and filters. The markup renders
// what this returns and calls its operations; nothing else holds state.
export function usePageState() {
  const [error, setError] = useState("");
  const [message, setMessage] = useState("");
  const preferences = usePreferences(setError);
  const { targets, targetsLoading } = useCleanupTargets(setError);

  const [view, setView] = useState<ViewKey>("overview");
  // The intent of the current scan, and the one the scan dialog will start
  // its scan with: opening the dialog changes nothing about the scan shown.
  const [scanIntent, setScanIntent] = useState<ScanIntent>("large");
  const [dialogIntent, setDialogIntent] = useState<ScanIntent>("large");
  // The busy flag is this being set: the two cannot drift apart.
  const [foreground, setForeground] = useState<ForegroundOperation | null>(null);
  const [stopping, setStopping] = useState(false);
  const [choosingFolder, setChoosingFolder] = useState(false);
  const [filters, setFilters] = useState<FileFilters>(noFilters);
  const [page, setPage] = useState(0);
  const [dialog, setDialog] = useState<DialogKey | null>(null);
  const [groupPages, setGroupPages] = useState<ReadonlyMap<number, number>>(new Map());
  const [refresh, setRefresh] = useState(0);

  // Outside the rendered state: raised by every scan start, so that the
  // answers of a start that has been overtaken change nothing.
  const generation = useRef(0);

  const busy = foreground !== null;
  const [scanStatus, setScanStatus] = useScanStatus({ busy, refresh, setError });
  const { comparison, setComparison, comparing, groups, compareOnCompletion, compareScan, cancelComparison } =
    useComparison({ scanStatus, busy, generation, setForeground, setMessage, setError });
  const scanId = scanStatus?.scanId;
  const scanning = scanStatus?.phase === "scanning";
  const anythingRuns = busy || scanning || comparing;
  const extraBytes = useMemo(
    () => groups.reduce((sum, group) => sum + group.bytes * (group.items.length - 1), 0),
    [groups],
  );

  useSessionScan({
    scanId,
    intent: scanIntent,
    view,
    generation,
    showScan: (found, status) => {
      setScanStatus(status);
      setScanIntent(found.intent);
      // A scan to compare that was still running is compared when it
      // completes; one that had completed was compared then, or refused.
      if (status.phase === "scanning" && found.intent === "duplicates") compareOnCompletion(status.scanId);
      changeView(found.view);
    },
    showComparison: setComparison,
  });

  const { viewResult, setViewResult, listLoading } = useListQuery({
    status: scanStatus,
    filters,
    page,
    busy,
    refresh,
    setError,
  });
  const nowMs = Date.now();
  const rows = runsInShell ? (viewResult?.items ?? []) : previewRows(sampleFiles, filters, nowMs);
  const total = runsInShell ? (viewResult?.total ?? 0) : rows.length;

  const review = useReview({
    inShell: runsInShell,
    scanId,
    anythingRuns,
    groups,
    protectedFolders: preferences.protectedFolders,
    setComparison,
    setHistory: preferences.setHistory,
    setForeground,
    setMessage,
    setError,
    setDialog,
    setRefresh,
  });

  // Every pager follows its list when it shrinks under the page shown (a
  // recycle run, a narrower answer): it moves to the last page that still
  // has entries. The Duplicates view pages its groups, the others the files.
  const pagedCount = view === "duplicates" ? groups.length : total;
  const perPage = view === "duplicates" ? groupsPerPage : pageSize;
  useEffect(() => {
    setPage((current) => lastPageWithEntries(current, pagedCount, perPage));
  }, [pagedCount, perPage]);
  useEffect(() => {
    setGroupPages((current) => copyPagesWithEntries(current, groups));
  }, [groups]);

  // Stop-flag reset: the flag lives until neither a scan nor a comparison runs.
  useEffect(() => {
    if (!scanning && !comparing) setStopping(false);
  }, [scanning, comparing]);

  function changeView(key: ViewKey) {
    setView(key);
    setPage(0);
    setFilters({
      search: "",
      extension: "",
      olderDays: key === "cleanup" ? cleanupAgeDays : 0,
      minSize: key === "large" ? largeMinSize : 0,
    });
  }

  function openScanDialog(intent: ScanIntent) {
    setDialogIntent(intent);
    setDialog("scan");
    setError("");
  }

  async function startScan(path: string, intent: ScanIntent = dialogIntent) {
    if (anythingRuns) return;
    const run = ++generation.current;
    setForeground("opening");
    setMessage("");
    setStopping(false);
    review.clearForNewScan();
    setGroupPages(new Map());
    setError("");
    try {
      if (runsInShell) {
        const id = await commands.start(path);
        const status = await commands.status(id);
        if (generation.current !== run) return;
        compareOnCompletion(intent === "duplicates" ? id : 0);
        setScanStatus(status);
        setViewResult(null);
        setComparison(null);
      } else {
        const id = (scanId ?? 0) + 1;
        setScanStatus({ ...sampleScanStatus, scanId: id, root: { ...sampleScanStatus.root, path } });
        setComparison(intent === "duplicates" ? { ...sampleComparison, scanId: id } : null);
      }
      setScanIntent(intent);
      changeView(intent);
      setDialog(null);
    } catch (reason) {
      setError(failureText(reason));
    } finally {
      if (generation.current === run) setForeground(null);
    }
  }

  // The folder for the open dialog's path field, or null for none: the
  // dialog keeps its field's text, so that typing in it renders nothing
  // else. In the preview the Browse buttons fill in a sample folder instead.
  async function chooseFolder(): Promise<string | null> {
    if (!runsInShell) return dialog === "protect" ? sampleProtectFolder : sampleScanFolder;
    setChoosingFolder(true);
    try {
      const chosen = await commands.choose();
      return typeof chosen === "string" ? chosen : null;
    } catch (reason) {
      setError(failureText(reason));
      return null;
    } finally {
      setChoosingFolder(false);
    }
  }

  async function stop() {
    if (stopping || scanId === undefined) return;
    setStopping(true);
    try {
      if (comparing) {
        await cancelComparison(scanId);
      } else {
        await commands.cancel(scanId);
      }
    } catch (reason) {
      setStopping(false);
      setError(failureText(reason));
    }
  }

  async function reveal(item: ItemView) {
    if (!runsInShell || scanId === undefined) {
      setMessage(pageTexts.previewReveal);
      return;
    }
    try {
      await commands.reveal(scanId, item.id);
    } catch (reason) {
      setError(failureText(reason));
    }
  }

  // The Recycle Bin button calls even in the preview, where the call fails
  // and says so.
  async function openRecycleBin() {
    try {
      await commands.bin();
    } catch (reason) {
      setError(failureText(reason));
    }
  }

  function setFilter(change: Partial<FileFilters>) {
    setFilters((current) => ({ ...current, ...change }));
    setPage(0);
  }

  function saveLocation() {
    if (scanStatus === null) return;
    preferences.saveLocation(scanStatus.root.path);
  }

  function protectFolder(pathText: string) {
    const folder = pathText.trim();
    if (!isAbsoluteFolderPath(folder)) {
      setError(platformTexts.absolutePathRequired);
      return;
    }
    preferences.protect(folder);
    review.dropInside(folder);
    setDialog(null);
  }

  const operations = useStableOperations({
    changeView,
    openScanDialog,
    startScan,
    chooseFolder,
    compareScan,
    stop,
    reveal,
    openRecycleBin,
    ...review.flows,

    toggleTheme: preferences.toggleTheme,
    saveLocation,
    forgetLocation: preferences.forgetLocation,
    protectFolder,
    unprotectFolder: preferences.unprotectFolder,
    clearHistory: () => {
      preferences.setHistory([]);
      setMessage(pageTexts.historyCleared);
    },
    setSearch: (search: string) => setFilter({ search }),
    setMinSize: (minSize: number) => setFilter({ minSize }),
    setOlderDays: (olderDays: number) => setFilter({ olderDays }),
    setExtension: (extension: string) => setFilter({ extension }),
    turnPage: (by: 1 | -1) => setPage((current) => current + by),
    turnGroupPage: (groupId: number, by: 1 | -1) =>
      setGroupPages((current) => new Map(current).set(groupId, (current.get(groupId) ?? 0) + by)),
    dismissError: () => setError(""),
    dismissMessage: () => setMessage(""),
    closeDialog: () => setDialog(null),
    openProtectDialog: () => setDialog("protect"),
    openReviewDialog: () => setDialog("review"),
    openAboutDialog: () => setDialog("about"),
  });

  return {
    inShell: runsInShell,

    view,
    theme: preferences.theme,
    targets,
    targetsLoading,
    scanStatus,
    viewResult,
    comparison,
    scanIntent,
    dialogIntent,
    foreground,
    busy,
    stopping,
    listLoading,
    choosingFolder,
    filters,
    page,
    pageSize,
    dialog,
    message,
    error,
    saved: preferences.saved,
    protectedFolders: preferences.protectedFolders,
    groupPages,
    history: preferences.history,

    scanId,
    scanning,
    comparing,
    anythingRuns,
    groups,
    rows,
    total,
    scannedSize: scanStatus?.root.logical ?? 0,
    extraBytes,
    ...review.state,

    ...operations,
  };
}

export type PageState = ReturnType<typeof usePageState>;
