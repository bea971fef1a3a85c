import type { ScanIntent } from "./use-page-state";
import type { ViewKey } from "../views/view-table";

// What a page loaded again needs to find the scan that the program still
// holds, kept in local storage: it outlives the page's process, and no
// command answers the current scan's id to a page that does not know it.
// Session storage would last exactly as long as the window, but the shell
// counts on the page never opening it (closing the window waits on its
// first opening). A record left by an earlier run of the program names a
// scan that this run's back end does not hold, and finds nothing: only the
// page starts scans, and it writes the id of each that it shows.
export interface SessionScan {
  scanId: number;
  intent: ScanIntent;
  view: ViewKey;
}

export const sessionKey = "hm-session";

const intents: readonly string[] = ["large", "cleanup", "duplicates"];
const views: readonly string[] = ["overview", "cleanup", "duplicates", "large", "history"];

function isSessionScan(value: unknown): value is SessionScan {
  if (typeof value !== "object" || value === null) return false;
  const { scanId, intent, view } = value as Record<string, unknown>;
  return (
    typeof scanId === "number" &&
    Number.isInteger(scanId) &&
    scanId > 0 &&
    typeof intent === "string" &&
    intents.includes(intent) &&
    typeof view === "string" &&
    views.includes(view)
  );
}

// The record the last page left, or null: none, or one that
// cannot be read, which only means there is nothing to find again.
export function readSessionScan(): SessionScan | null {
  try {
    const value: unknown = JSON.parse(window.localStorage.getItem(sessionKey) ?? "null");
    return isSessionScan(value) ? value : null;
  } catch {
    return null;
  }
}

// A storage that refuses the write costs only the finding again after a
// reload; the scan itself goes on as before, so nothing is said.
export function writeSessionScan(record: SessionScan) {
  try {
    window.localStorage.setItem(sessionKey, JSON.stringify(record));
  } catch {
    // Left unwritten: see above.
  }
}
