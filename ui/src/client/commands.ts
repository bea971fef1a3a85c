import { invokeCommand } from "./shell";
import type {
  CleanupTarget,
  ComparisonStatus,
  RecycleResult,
  ScanStatus,
  ViewQuery,
  ViewResult,
} from "./types";

// Duplicate groups asked for in one call. The page's thread reads each
// answer's JSON at once, a kilobyte or so a group: the tens of thousands that
// a comparison can find between two polls took it for 30 to 100 ms, which
// held up drawing and clicks.
export const groupsPerCall = 1000;

// The comparison's status with every group from id firstGroup on, read in
// calls of groupsPerCall groups: a call that brings that many may have left
// more, so the next asks from the group after. The other fields are those
// of the last call, the latest.
async function comparisonFrom(scanId: number, firstGroup: number): Promise<ComparisonStatus> {
  const ask = (first: number) =>
    invokeCommand("comparison_status", {
      scanId,
      firstGroup: first,
      groupLimit: groupsPerCall,
    }) as Promise<ComparisonStatus>;
  let answer = await ask(firstGroup);
  const groups = answer.groups;
  while (answer.groups.length === groupsPerCall) {
    answer = await ask(firstGroup + groups.length);
    groups.push(...answer.groups);
  }
  return { ...answer, groups };
}

// The one way the page reaches the back end. Every operation but the
// comparison's status hands the bridge's promise back unchanged: it resolves
// with the command's JSON value or rejects with the error text, and ordering
// or dropping late answers is the caller's business.
export const commands = Object.freeze({
  // The folder's path, or null when the user cancels.
  choose: () =>
    invokeCommand("plugin:dialog|open", {
      options: { directory: true, multiple: false, title: "Choose a location for Heathmoor" },
    }),
  start: (path: string) => invokeCommand("start_scan", { path }) as Promise<number>,
  status: (scanId: number) => invokeCommand("scan_status", { scanId }) as Promise<ScanStatus>,
  cancel: (scanId: number) => invokeCommand("cancel_scan", { scanId }),
  view: (query: ViewQuery) => invokeCommand("get_view", { query }) as Promise<ViewResult>,
  compare: (scanId: number) => invokeCommand("start_comparison", { scanId }),
  // The status with the groups from id firstGroup on: a poll asks only for
  // those it lacks.
  comparison: comparisonFrom,
  cancelComparison: (scanId: number) => invokeCommand("cancel_comparison", { scanId }),
  targets: () => invokeCommand("cleanup_targets", {}) as Promise<CleanupTarget[]>,
  reveal: (scanId: number, itemId: number) => invokeCommand("reveal_item", { scanId, itemId }),
  recycle: (scanId: number, itemIds: number[]) =>
    invokeCommand("recycle_items", { scanId, itemIds }) as Promise<RecycleResult>,
  bin: () => invokeCommand("open_recycle_bin", {}),
});

export type Commands = typeof commands;
