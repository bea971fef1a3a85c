// @vitest-environment happy-dom
import { fakeBridge } from "../testing/fake-shell";

import { screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";

import type { ComparisonStatus } from "../client/types";
import {
  activityCard,
  activityHeading,
  clickButton,
  openDialog,
  renderApp,
  scanStrip,
  type,
} from "../testing/app-fixtures";
import { advance, comparisonOf, file, group, scanStatus, settle } from "../testing/page-fixtures";
import { usePageTestEnvironment } from "../testing/page-environment";

usePageTestEnvironment();

beforeEach(() => {
  fakeBridge.on("get_view", () => ({ scanId: 1, items: [], total: 0 }));
});

const elapsedText = () => activityCard().querySelector(".activity-time")?.textContent;
const stripState = () => scanStrip()?.querySelector(".scan-state")?.textContent;

function comparing(extra: Partial<ComparisonStatus>): ComparisonStatus {
  return { ...comparisonOf(1, [], "comparing"), checked: 2, candidates: 4, ...extra };
}

// "Start comparing" without a scan opens the scan dialog for a duplicates
// scan; the scan of /data is accepted as scan 1.
async function startDuplicatesScan() {
  await renderApp();
  await clickButton(/^Duplicates/);
  await clickButton("Start comparing");
  await type(within(openDialog()).getByRole("textbox"), "/data");
  await clickButton("Start scan", openDialog());
}

describe("activity card", () => {
  it("follows a duplicates scan from the opening through the comparison to its result", async () => {
    await startDuplicatesScan();
    expect(activityHeading()).toBe("Opening your location\u2026");
    expect(activityCard().className).toBe("activity-card is-active");
    expect(activityCard().querySelector(".activity-stats")).toBeNull();
    await advance(3000);
    expect(elapsedText()).toBe("3s elapsed");

    fakeBridge.next("start_scan").resolve(1);
    await settle();
    fakeBridge.next("scan_status").resolve({ ...scanStatus(1, "scanning", 5), elapsedMs: 61_500 });
    await settle();
    expect(activityHeading()).toBe("Getting the lay of the land\u2026");
    // The back end's clock is ahead of the card's, which restarted.
    expect(elapsedText()).toBe("1m 1s elapsed");
    expect(stripState()).toBe("Scanning");
    expect(within(scanStrip()!).getByRole("button", { name: "Stop" })).toBeTruthy();

    fakeBridge.next("scan_status").resolve(scanStatus(1, "complete", 8));
    await settle();
    expect(activityHeading()).toBe("Preparing content comparison\u2026");
    expect(stripState()).toBe("Working\u2026");
    expect(fakeBridge.next("start_comparison").args).toEqual({ scanId: 1 });

    fakeBridge.next("start_comparison").resolve(null);
    await settle();
    // The local record of the start has no file progress yet.
    expect(activityHeading()).toBe("Reading files for comparison\u2026");
    expect(activityCard().querySelector(".activity-meter-label")?.textContent).toBe(
      "Working on your computerIn progress",
    );
    const sweeping = within(activityCard()).getByRole("progressbar");
    expect(sweeping.className).toBe("activity-track indeterminate");
    expect(sweeping.getAttribute("aria-label")).toBe("Reading files for comparison\u2026");
    expect(sweeping.hasAttribute("aria-valuenow")).toBe(false);
    expect(elapsedText()).toBe("0s elapsed");

    fakeBridge
      .next("comparison_status")
      .resolve(comparing({ stage: "verifying", currentFile: "big\u0000\\xFF.iso", fileBytes: 512, fileTotal: 1024 }));
    await settle();
    expect(activityHeading()).toBe("Verifying identical contents\u2026");
    expect(activityCard().querySelector(".activity-meter-label")?.textContent).toBe("Verifying current file50%");
    const bar = within(activityCard()).getByRole("progressbar", { name: "Current file progress" });
    expect(bar.getAttribute("aria-valuenow")).toBe("50");
    expect(bar.querySelector("span")?.style.width).toBe("50%");
    const current = activityCard().querySelector(".activity-file");
    const shown = "big\u27E8\\xFF\u27E9.iso";
    expect([current?.textContent, current?.getAttribute("title")]).toEqual([shown, shown]);
    expect(current?.querySelector(".name-escape")?.getAttribute("title")).toBe("byte FF, not valid UTF-8");
    expect(stripState()).toBe("Comparing 2/4");

    await advance(300);
    fakeBridge.next("comparison_status").resolve(comparing({ stage: "hashing", fileBytes: 4096, fileTotal: 1024 }));
    await settle();
    expect(activityHeading()).toBe("Reading files for comparison\u2026");
    expect(activityCard().querySelector(".activity-meter-label strong")?.textContent).toBe("100%");

    await advance(300);
    const copies = [file(1, "/data/a"), file(2, "/data/b")];
    fakeBridge.next("comparison_status").resolve({ ...comparisonOf(1, [group(0, copies)]), checked: 4, candidates: 4 });
    await settle();
    expect(activityHeading()).toBe("Comparison complete");
    expect(activityCard().className).toBe("activity-card is-finished");
    expect(elapsedText()).toBe("READY");
    expect([...activityCard().querySelectorAll(".activity-stats > span")].map((span) => span.textContent)).toEqual([
      "8 files discovered",
      "4 / 4 candidates processed",
      "1 duplicate groups",
    ]);
    expect(stripState()).toBe("Scan complete");
  });

  it("shows a stopped comparison as partial results of a complete scan", async () => {
    await startDuplicatesScan();
    fakeBridge.next("start_scan").resolve(1);
    await settle();
    fakeBridge.next("scan_status").resolve(scanStatus(1, "complete", 8));
    await settle();
    fakeBridge.next("start_comparison").resolve(null);
    await settle();
    fakeBridge.next("comparison_status").resolve(comparing({ currentFile: "big.iso", fileBytes: 1, fileTotal: 4 }));
    await settle();

    await clickButton("Stop", scanStrip()!);
    expect(fakeBridge.next("cancel_comparison").args).toEqual({ scanId: 1 });
    expect(activityHeading()).toBe("Stopping safely\u2026");
    expect(activityCard().querySelector(".activity-meter-label")?.textContent).toBe(
      "Working on your computerIn progress",
    );
    expect(activityCard().querySelector(".activity-file")?.textContent).toBe("big.iso");
    const stop = within(scanStrip()!).getByRole<HTMLButtonElement>("button", { name: "Stopping\u2026" });
    expect(stop.disabled).toBe(true);
    expect(stripState()).toBe("Stopping\u2026");

    fakeBridge.next("cancel_comparison").resolve(null);
    await advance(300);
    fakeBridge.next("comparison_status").resolve(comparisonOf(1, [], "cancelled"));
    await settle();
    expect(activityHeading()).toBe("Stopped \u00b7 partial results available");
    expect(activityCard().className).toBe("activity-card is-finished is-stopped");
    expect(elapsedText()).toBe("STOPPED");
    expect(activityCard().querySelector(".lucide-pause")).not.toBeNull();
    expect(activityCard().querySelector(".activity-stats")?.textContent).toContain("candidates processed");
    expect(stripState()).toBe("Scan complete");
    expect(screen.getByRole("heading", { name: "Comparison stopped" })).toBeTruthy();
  });

  it("hides the strip and the card in the history view unless something runs", async () => {
    await renderApp();
    await clickButton(/^History/);
    expect(screen.queryByRole("region", { name: "Operation activity" })).toBeNull();
    await clickButton("Choose a location");
    await type(within(openDialog()).getByRole("textbox"), "/data");
    await clickButton("Start scan", openDialog());
    fakeBridge.next("start_scan").resolve(1);
    await settle();
    fakeBridge.next("scan_status").resolve(scanStatus(1, "scanning", 1));
    await settle();
    // The scan opened its intent view; back to the history while it runs.
    await clickButton(/^History/);
    expect(activityHeading()).toBe("Getting the lay of the land\u2026");
    expect(scanStrip()).not.toBeNull();

    fakeBridge.next("scan_status").resolve({ ...scanStatus(1, "cancelled", 1), skipped: 3 });
    await settle();
    expect(screen.queryByRole("region", { name: "Operation activity" })).toBeNull();
    expect(scanStrip()).toBeNull();
    await clickButton(/^Large files/);
    expect(activityHeading()).toBe("Stopped \u00b7 partial results available");
    expect([...activityCard().querySelectorAll(".activity-stats > span")].map((span) => span.textContent)).toEqual([
      "1 files discovered",
      "3 skipped",
      " Files stay local",
    ]);
    expect(stripState()).toBe("Partial results");
  });
});
