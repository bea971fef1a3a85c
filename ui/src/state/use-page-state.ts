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
  sampleTargets,
} from "../client/preview-data";
import { runsInShell } from "../client/shell";
import type { CleanupTarget, ComparisonStatus, DuplicateGroup, ItemView, ScanStatus } from "../client/types";
import type { ViewKey } from "../views/view-table";
import {
  isHistory,
  isText,
  isTextList,
  maxHistoryRecords,
  maxSavedLocations,
  storageKeys,
  storageUnavailableText,
  type HistoryRecord,
} from "./local-storage";
import { startPolling, type Polling } from "./polling";
import { previewRows, type FileFilters } from "./preview-rows";
import { pageSize, useListQuery } from "./use-list-query";
import { useReview } from "./use-review";
import { useStoredState } from "./use-stored-state";

export type ScanIntent = "large" | "cleanup" | "duplicates";
export type ForegroundOperation = "opening" | "comparing" | "recycling";
export type DialogKey = "scan" | "protect" | "review" | "about";

export const scanPollMs = 350;
export const comparisonPollMs = 300;
const cleanupAgeDays = 7;
const largeMinSize = 100 * 1024 * 1024;

export const pageTexts = {
  previewReveal: "Preview only. Explorer opens in the Windows app.",
  historyCleared: "Local cleanup history cleared.",
};

// The record the page shows from the moment the back end accepts a
// comparison until the first status answer replaces it.
function startedComparison(scanId: number): ComparisonStatus {
  return {
    scanId,
    phase: "comparing",
    stage: "preparing",
    checked: 0,
    candidates: 0,
    skipped: 0,
    groups: [],
  };
}

const noFilters: FileFilters = { search: "", minSize: 0, olderDays: 0, extension: "" };
// One empty list for every render without a comparison, so that what is
// computed from the groups is not computed again for a new empty list.
const noGroups: readonly DuplicateGroup[] = [];

// The whole state of the page and every operation on it. The markup renders
// what this returns and calls its operations; nothing else holds state.
export function usePageState() {
  const [error, setError] = useState("");
  const [message, setMessage] = useState("");
  const storageFailed = () => setError(storageUnavailableText);

  const [theme, setTheme] = useStoredState(storageKeys.theme, "light", isText, storageFailed);
  const [saved, setSaved] = useStoredState<string[]>(storageKeys.saved, [], isTextList, storageFailed);
  const [protectedFolders, setProtectedFolders] = useStoredState<string[]>(
    storageKeys.protected,
    [],
    isTextList,
    storageFailed,
  );
  const [history, setHistory] = useStoredState<HistoryRecord[]>(
    storageKeys.history,
    [],
    isHistory,
    storageFailed,
    (records) => records.slice(0, maxHistoryRecords),
  );

  const [view, setView] = useState<ViewKey>("overview");
  const [targets, setTargets] = useState<readonly CleanupTarget[]>(runsInShell ? [] : sampleTargets);
  const [targetsLoading, setTargetsLoading] = useState(runsInShell);
  const [scanStatus, setScanStatus] = useState<ScanStatus | null>(runsInShell ? null : sampleScanStatus);
  const [comparison, setComparison] = useState<ComparisonStatus | null>(runsInShell ? null : sampleComparison);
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
  const [pathText, setPathText] = useState("");
  const [groupPages, setGroupPages] = useState<ReadonlyMap<number, number>>(new Map());
  const [refresh, setRefresh] = useState(0);

  // Outside the rendered state: raised by every scan start, so that the
  // answers of a start that has been overtaken change nothing.
  const generation = useRef(0);
  // The scan started with the intent "duplicates" whose automatic comparison
  // has not run yet, or 0.
  const autoCompareScan = useRef(0);
  // The running comparison-status poll, which a Stop hurries: the worker
  // ends within moments of the cancel, and the poll's wait would otherwise
  // keep "Stopping safely…" up for as long again.
  const comparisonPolling = useRef<Polling | null>(null);

  const busy = foreground !== null;
  const scanId = scanStatus?.scanId;
  const scanning = scanStatus?.phase === "scanning";
  const comparing = comparison?.phase === "comparing";
  const anythingRuns = busy || scanning || comparing;
  // The same list from one poll to the next until new groups arrive (the poll
  // below appends them to a new list), so what depends on it alone is kept.
  const groups = comparison?.groups ?? noGroups;
  const extraBytes = useMemo(
    () => groups.reduce((sum, group) => sum + group.bytes * (group.items.length - 1), 0),
    [groups],
  );

  const { viewResult, setViewResult, listLoading } = useListQuery({
    status: scanStatus,
    filters,
    page,
    busy,
    refresh,
    setError,
  });

  const review = useReview({
    inShell: runsInShell,
    scanId,
    anythingRuns,
    groups,
    protectedFolders,
    setComparison,
    setHistory,
    setForeground,
    setMessage,
    setError,
    setDialog,
    setRefresh,
  });

  // Stop-flag reset: the flag lives until neither a scan nor a comparison runs.
  useEffect(() => {
    if (!scanning && !comparing) setStopping(false);
  }, [scanning, comparing]);

  useEffect(() => {
    document.documentElement.setAttribute("data-theme", theme);
  }, [theme]);

  // Locations load, once.
  useEffect(() => {
    if (!runsInShell) return;
    let current = true;
    commands.targets().then(
      (answer) => {
        if (current) setTargets(answer);
      },
      (reason: unknown) => {
        if (current) setError(failureText(reason));
      },
    ).finally(() => {
      if (current) setTargetsLoading(false);
    });
    return () => {
      current = false;
    };
  }, []);

  // Scan-status poll; the refresh counter asks for one more reading after a
  // recycle run has changed the scan's counters and sizes.
  useEffect(() => {
    if (!runsInShell || scanId === undefined || busy) return;
    return startPolling(
      () => commands.status(scanId),
      (status) => {
        setScanStatus(status);
        return status.phase === "scanning";
      },
      scanPollMs,
      (reason) => setError(failureText(reason)),
    ).stop;
  }, [scanId, busy, refresh]);

  // Comparison-status poll. Groups only ever grow and a group's id is its
  // position, so each poll asks only for the groups it lacks and appends
  // them: the cost of a poll stays that of what is new.
  const comparisonPhase = comparison?.phase;
  useEffect(() => {
    if (!runsInShell || scanId === undefined || comparisonPhase !== "comparing") return;
    let received: DuplicateGroup[] = [];
    const polling = startPolling(
      () => commands.comparison(scanId, received.length),
      (answer) => {
        if (answer.groups.length > 0) received = [...received, ...answer.groups];
        setComparison({ ...answer, groups: received });
        return answer.phase === "comparing";
      },
      comparisonPollMs,
      (reason) => setError(failureText(reason)),
    );
    comparisonPolling.current = polling;
    return () => {
      polling.stop();
      if (comparisonPolling.current === polling) comparisonPolling.current = null;
    };
  }, [scanId, comparisonPhase]);

  // Automatic comparison of a scan started to find duplicates: once, when that
  // scan completes, whichever view is open, and not again when the back end
  // refuses it. The ref is cleared before the start, so that StrictMode's
  // second run of the effect finds nothing left to do.
  const scanPhase = scanStatus?.phase;
  useEffect(() => {
    if (!runsInShell || scanId === undefined || busy) return;
    if (scanPhase !== "complete" || autoCompareScan.current !== scanId) return;
    autoCompareScan.current = 0;
    void startComparison(scanId);
  }, [scanId, scanPhase, busy]); // startComparison is this render's own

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
    setPathText("");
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
        autoCompareScan.current = intent === "duplicates" ? id : 0;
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

  // In the preview the Browse buttons fill in a sample folder instead.
  async function chooseFolder() {
    if (!runsInShell) {
      setPathText(dialog === "protect" ? sampleProtectFolder : sampleScanFolder);
      return;
    }
    setChoosingFolder(true);
    try {
      const chosen = await commands.choose();
      if (typeof chosen === "string") setPathText(chosen);
    } catch (reason) {
      setError(failureText(reason));
    } finally {
      setChoosingFolder(false);
    }
  }

  async function startComparison(id: number) {
    if (anythingRuns) return;
    setError("");
    setMessage("");
    setForeground("comparing");
    // Only read: a scan start that overtakes this one makes its answer moot.
    const run = generation.current;
    try {
      await commands.compare(id);
      if (generation.current === run) setComparison(startedComparison(id));
    } catch (reason) {
      if (generation.current === run) setError(failureText(reason));
    } finally {
      if (generation.current === run) setForeground(null);
    }
  }

  // "Compare contents" and "Start comparing" on a scan; the preview shows its
  // sample comparison under the current scan's id.
  function compareScan() {
    if (scanId === undefined || anythingRuns) return;
    if (runsInShell) void startComparison(scanId);
    else setComparison({ ...sampleComparison, scanId });
  }

  async function stop() {
    if (stopping || scanId === undefined) return;
    setStopping(true);
    try {
      if (comparing) {
        await commands.cancelComparison(scanId);
        comparisonPolling.current?.now();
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
    const path = scanStatus.root.path;
    setSaved((current) => [path, ...current.filter((entry) => entry !== path)].slice(0, maxSavedLocations));
  }

  function protectFolder() {
    const folder = pathText.trim();
    if (!isAbsoluteFolderPath(folder)) {
      setError(platformTexts.absolutePathRequired);
      return;
    }
    setProtectedFolders((current) => (current.includes(folder) ? current : [...current, folder]));
    review.dropInside(folder);
    setDialog(null);
  }

  const nowMs = Date.now();
  const rows = runsInShell ? (viewResult?.items ?? []) : previewRows(sampleFiles, filters, nowMs);
  const total = runsInShell ? (viewResult?.total ?? 0) : rows.length;

  return {
    inShell: runsInShell,

    view,
    theme,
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
    pathText,
    message,
    error,
    saved,
    protectedFolders,
    groupPages,
    history,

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

    changeView,
    openScanDialog,
    startScan,
    chooseFolder,
    compareScan,
    stop,
    reveal,
    openRecycleBin,
    ...review.flows,

    toggleTheme: () => setTheme((current) => (current === "light" ? "dark" : "light")),
    saveLocation,
    forgetLocation: (path: string) => setSaved((current) => current.filter((entry) => entry !== path)),
    protectFolder,
    unprotectFolder: (folder: string) =>
      setProtectedFolders((current) => current.filter((entry) => entry !== folder)),
    clearHistory: () => {
      setHistory([]);
      setMessage(pageTexts.historyCleared);
    },
    setSearch: (search: string) => setFilter({ search }),
    setMinSize: (minSize: number) => setFilter({ minSize }),
    setOlderDays: (olderDays: number) => setFilter({ olderDays }),
    setExtension: (extension: string) => setFilter({ extension }),
    turnPage: (by: 1 | -1) => setPage((current) => current + by),
    turnGroupPage: (groupId: number, by: 1 | -1) =>
      setGroupPages((current) => new Map(current).set(groupId, (current.get(groupId) ?? 0) + by)),
    setPathText,
    dismissError: () => setError(""),
    dismissMessage: () => setMessage(""),
    closeDialog: () => setDialog(null),
    openProtectDialog: () => {
      setPathText("");
      setDialog("protect");
    },
    openReviewDialog: () => setDialog("review"),
    openAboutDialog: () => setDialog("about"),
  };
}

export type PageState = ReturnType<typeof usePageState>;
