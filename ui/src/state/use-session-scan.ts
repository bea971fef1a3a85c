import { useEffect, useRef, type MutableRefObject } from "react";

import { commands } from "../client/commands";
import { runsInShell } from "../client/shell";
import type { ComparisonStatus, ScanStatus } from "../client/types";
import type { ViewKey } from "../views/view-table";
import { readSessionScan, writeSessionScan, type SessionScan } from "./session-scan";
import type { ScanIntent } from "./use-page-state";

interface SessionInputs {
  scanId: number | undefined;
  intent: ScanIntent;
  view: ViewKey;
  // Raised by every scan start: a scan started meanwhile wins over the one
  // found again.
  generation: MutableRefObject<number>;
  showScan: (found: SessionScan, status: ScanStatus) => void;
  showComparison: (comparison: ComparisonStatus) => void;
}

// The calls that find the last page's scan again: its status, and its status
// with its comparison's.
interface SessionCalls {
  found: SessionScan;
  status: Promise<ScanStatus>;
  answers: Promise<[ScanStatus, ComparisonStatus]>;
}

// Keeps the current scan where a page loaded again finds it,
// and, at the first render, finds the scan that the last page left: its
// status and its comparison are asked for at once, side by side, and each
// is shown as it arrives. A scan the program no longer holds (replaced, or
// none) is answered with a refusal, and the page starts without a scan, as
// a new one does; so does a comparison that is not there.
export function useSessionScan({ scanId, intent, view, generation, showScan, showComparison }: SessionInputs) {
  // Asked once, even when the effect below runs twice (StrictMode).
  const asked = useRef<SessionCalls | null>(null);
  useEffect(() => {
    if (runsInShell && scanId !== undefined) writeSessionScan({ scanId, intent, view });
  }, [scanId, intent, view]);

  useEffect(() => {
    if (asked.current === null) {
      const found = runsInShell ? readSessionScan() : null;
      if (found === null) return;
      const status = commands.status(found.scanId);
      asked.current = { found, status, answers: Promise.all([status, commands.comparison(found.scanId, 0)]) };
    }
    const { found, status, answers } = asked.current;
    let current = true;
    const run = generation.current;
    const live = () => current && generation.current === run;
    // A refusal of either leaves the page as it is, which is what it means.
    const nothingToShow = () => {};
    status.then((answer) => {
      if (live()) showScan(found, answer);
    }, nothingToShow);
    // Shown only with its scan, and after it.
    answers.then(([, answer]) => {
      if (live()) showComparison(answer);
    }, nothingToShow);
    return () => {
      current = false;
    };
  }, []); // once, for the page's first render
}
