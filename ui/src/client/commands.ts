import { invokeCommand } from "./shell";
import type {
  CleanupTarget,
  ComparisonStatus,
  RecycleResult,
  ScanStatus,
  ViewQuery,
  ViewResult,
} from "./types";

// The one way the page reaches the back end. Every operation hands the
// bridge's promise back unchanged: it resolves with the command's JSON value
// or rejects with the error text, and ordering or dropping late answers is
// the caller's business.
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
  comparison: (scanId: number, firstGroup: number) =>
    invokeCommand("comparison_status", { scanId, firstGroup }) as Promise<ComparisonStatus>,
  cancelComparison: (scanId: number) => invokeCommand("cancel_comparison", { scanId }),
  targets: () => invokeCommand("cleanup_targets", {}) as Promise<CleanupTarget[]>,
  reveal: (scanId: number, itemId: number) => invokeCommand("reveal_item", { scanId, itemId }),
  recycle: (scanId: number, itemIds: number[]) =>
    invokeCommand("recycle_items", { scanId, itemIds }) as Promise<RecycleResult>,
  bin: () => invokeCommand("open_recycle_bin", {}),
});

export type Commands = typeof commands;
