import { useEffect, useRef, useState, type MutableRefObject } from "react";

import { commands } from "../client/commands";
import { failureText } from "../client/failure-text";
import { sampleComparison } from "../client/preview-data";
import { runsInShell } from "../client/shell";
import type { ComparisonStatus, DuplicateGroup, ScanStatus } from "../client/types";
import { startPolling, type Polling } from "./polling";

export const comparisonPollMs = 300;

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

// One empty list for every render without a comparison, so that what is
// computed from the groups is not computed again for a new empty list.
const noGroups: readonly DuplicateGroup[] = [];

interface ComparisonInputs {
  scanStatus: ScanStatus | null;
  busy: boolean;
  // Raised by every scan start: the answers of a comparison start that a
  // scan start has overtaken change nothing.
  generation: MutableRefObject<number>;
  setForeground: (operation: "comparing" | null) => void;
  setMessage: (text: string) => void;
  setError: (text: string) => void;
}

// The duplicate comparison of the scan shown: its start, by hand or once a
// scan started to find duplicates completes, its status poll and its stop.
export function useComparison({ scanStatus, busy, generation, setForeground, setMessage, setError }: ComparisonInputs) {
  const [comparison, setComparison] = useState<ComparisonStatus | null>(runsInShell ? null : sampleComparison);
  // The scan started with the intent "duplicates" whose automatic comparison
  // has not run yet, or 0.
  const autoCompareScan = useRef(0);
  // The running comparison-status poll, which a Stop hurries: the worker
  // ends within moments of the cancel, and the poll's wait would otherwise
  // keep "Stopping safely…" up for as long again.
  const comparisonPolling = useRef<Polling | null>(null);

  const scanId = scanStatus?.scanId;
  const scanPhase = scanStatus?.phase;
  const comparing = comparison?.phase === "comparing";
  const anythingRuns = busy || scanPhase === "scanning" || comparing;
  // The same list from one poll to the next until new groups arrive (the poll
  // below appends them to a new list), so what depends on it alone is kept.
  const groups = comparison?.groups ?? noGroups;

  // Groups only ever grow and a group's id is its position, so each poll
  // asks only for the groups it lacks and appends them: the cost of a poll
  // stays that of what is new.
  const comparisonPhase = comparison?.phase;
  useEffect(() => {
    if (!runsInShell || scanId === undefined || comparisonPhase !== "comparing") return;
    // Empty for a comparison just started; a running one found again after
    // the page was loaded again comes with the groups found so far.
    let received: DuplicateGroup[] = comparison?.groups ?? [];
    const polling = startPolling(
      () => commands.comparison(scanId, received.length),
      (answer) => {
        if (answer.groups.length > 0) received = [...received, ...answer.groups];
        setComparison({ ...answer, groups: received });
        if (answer.error) setError(answer.error);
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
  }, [scanId, comparisonPhase]); // the groups at its start are those the record came with

  // Automatic comparison of a scan started to find duplicates: once, when that
  // scan completes, whichever view is open, and not again when the back end
  // refuses it. The ref is cleared before the start, so that StrictMode's
  // second run of the effect finds nothing left to do.
  useEffect(() => {
    if (!runsInShell || scanId === undefined || busy) return;
    if (scanPhase !== "complete" || autoCompareScan.current !== scanId) return;
    autoCompareScan.current = 0;
    void startComparison(scanId);
  }, [scanId, scanPhase, busy]); // startComparison is this render's own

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

  return {
    comparison,
    setComparison,
    comparing,
    groups,
    // The scan whose completion starts a comparison by itself, or 0 for none.
    compareOnCompletion: (id: number) => {
      autoCompareScan.current = id;
    },
    // "Compare contents" and "Start comparing" on a scan; the preview shows
    // its sample comparison under the current scan's id.
    compareScan: () => {
      if (scanId === undefined || anythingRuns) return;
      if (runsInShell) void startComparison(scanId);
      else setComparison({ ...sampleComparison, scanId });
    },
    cancelComparison: async (id: number) => {
      await commands.cancelComparison(id);
      comparisonPolling.current?.now();
    },
  };
}
