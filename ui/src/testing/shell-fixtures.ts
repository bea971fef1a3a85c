import type { ComparisonStatus } from "../client/types";
import { fakeBridge } from "./fake-shell";
import { renderPage, scanStatus, settle } from "./page-fixtures";

type Page = ReturnType<typeof renderPage>["result"];

// Starts a scan of "/data" whose first status reads `phase`, and lets the
// page take it. Later status calls stay pending unless a handler answers.
export async function scanned(page: Page, id: number, phase: "scanning" | "complete", intent?: "duplicates") {
  fakeBridge.on("start_scan", () => id);
  const started = page.current.startScan("/data", intent);
  await settle();
  fakeBridge.next("scan_status", id).resolve(scanStatus(id, phase));
  await started;
  await settle();
}

// A complete scan 1 whose automatic comparison found `comparison`.
export async function compared(page: Page, comparison: ComparisonStatus) {
  fakeBridge.on("start_comparison", () => null);
  fakeBridge.on("comparison_status", () => comparison);
  fakeBridge.on("get_view", () => ({ scanId: 1, items: [], total: 0 }));
  await scanned(page, 1, "complete", "duplicates");
}
