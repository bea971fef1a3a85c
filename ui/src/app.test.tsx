// @vitest-environment happy-dom
// The browser preview: no shell marker, no bridge, the Windows sample disk.
import { cleanup, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { formatBytes } from "./format/bytes";
import { sampleScanStatus } from "./client/preview-data";
import {
  activityCard,
  activityHeading,
  click,
  clickButton,
  openDialog,
  pressEscape,
  renderApp,
  scanStrip,
  submit,
  type,
} from "./testing/app-fixtures";

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("browser preview at load", () => {
  it("shows the sample scan and comparison, the preview label and the preview footer", async () => {
    await renderApp();
    expect(activityHeading()).toBe("Comparison complete");
    const stats = activityCard().querySelector(".activity-stats");
    expect([...(stats?.children ?? [])].map((span) => span.textContent)).toEqual([
      "8 files discovered",
      "4 / 4 candidates processed",
      "2 duplicate groups",
    ]);
    expect(activityCard().className).toBe("activity-card is-finished");
    expect(within(activityCard()).getByText("READY")).toBeTruthy();

    const strip = scanStrip();
    expect(strip?.querySelector("strong")?.textContent).toBe("D:\\Studio");
    expect(strip?.querySelector(".scan-location span")?.textContent).toBe(
      `8 files \u00b7 ${formatBytes(sampleScanStatus.root.logical)} scanned \u00b7 0 skipped`,
    );
    expect(strip?.querySelector(".scan-state")?.textContent).toBe("Scan complete");

    expect(screen.getByText("SAMPLE PREVIEW").className).toBe("preview-label");
    expect(document.querySelector(".workspace-footer")?.textContent).toBe(
      "Sample preview \u00b7 no real files accessed" + "Made with care. By Copperwick.",
    );
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("A little care.A lot of room.");
    expect(screen.getByText("2 duplicate groups", { selector: "small" })).toBeTruthy();
    expect(screen.getByText("8 files scanned")).toBeTruthy();
    expect(screen.getByText("2 locations found")).toBeTruthy();
  });

  it("keeps the Windows wording and reveals nothing", async () => {
    await renderApp();
    await clickButton(/^Large files/);
    expect(screen.getByRole("button", { name: "Show Summer edit.mp4 in Explorer" })).toBeTruthy();
    await clickButton("Show Summer edit.mp4 in Explorer");
    expect(screen.getByRole("status").textContent).toBe("Preview only. Explorer opens in the Windows app.");
    await clickButton(/^Cleanup/);
    expect(screen.getByRole("button", { name: "Open Windows Recycle Bin" })).toBeTruthy();
    await clickButton(/^History/);
    expect(screen.getByText(/^Moving files to the Recycle Bin/).textContent).toBe(
      "Moving files to the Recycle Bin does not immediately free space. Restore files through Windows.",
    );
  });
});

describe("protect dialog in the preview", () => {
  async function protect(text: string) {
    await clickButton("Protect a folder");
    const field = within(openDialog()).getByRole("textbox");
    await type(field, text);
    await submit(openDialog().querySelector("form")!);
  }

  it.each(["D:/Photos", "\\\\server\\share", "  D:\\Studio\\Documents  "])("accepts %j", async (text) => {
    await renderApp();
    await clickButton(/^Duplicates/);
    await protect(text);
    expect(screen.queryByRole("dialog")).toBeNull();
    const chip = document.querySelector(".protected-folders span");
    expect(chip?.getAttribute("title")).toBe(text.trim());
    expect(screen.getByRole("button", { name: `Unprotect ${text.trim()}` })).toBeTruthy();
  });

  it.each(["C:", "Photos", "   "])("refuses %j with the Windows text", async (text) => {
    await renderApp();
    await clickButton(/^Duplicates/);
    await protect(text);
    expect(within(openDialog()).getByRole("alert").textContent).toBe("Enter an absolute Windows folder path.");
    expect(document.querySelector(".protected-folders")).toBeNull();
  });

  it("fills in the sample folder with Browse, and closes at once on Escape", async () => {
    await renderApp();
    await clickButton(/^Duplicates/);
    await clickButton("Protect a folder");
    await clickButton("Browse folders", openDialog());
    expect(within(openDialog()).getByRole<HTMLInputElement>("textbox").value).toBe("D:\\Studio\\Documents");
    await pressEscape(openDialog());
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("review in the preview", () => {
  it("selects the extra copies, warns in the dialog and changes nothing", async () => {
    await renderApp();
    await clickButton(/^Duplicates/);
    await clickButton("Review extra copies");
    expect(document.querySelector(".review-dock")?.className).toBe("review-dock has-selection");
    expect(document.querySelector(".review-dock strong")?.textContent).toBe("2 files selected");

    await clickButton("Review cleanup");
    const dialog = openDialog();
    expect(within(dialog).getByText("Sample preview only. No files will change.").className).toBe("modal-error");
    expect(within(dialog).getByText("2 selected files")).toBeTruthy();
    await clickButton("Move to Recycle Bin", dialog);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("status").textContent).toBe("Preview only. No files were changed.");
    expect(document.querySelector(".review-dock strong")?.textContent).toBe("Your review is empty");
  });
});

describe("scan dialog in the preview", () => {
  it("starts a sample scan of the typed path and opens the intent view", async () => {
    await renderApp();
    await clickButton(/^Cleanup/);
    await clickButton("Scan a location");
    const dialog = openDialog();
    expect(within(dialog).getByRole("textbox").getAttribute("placeholder")).toBe("C:\\Users\\you\\Downloads");
    await clickButton("Browse folders", dialog);
    await click(within(dialog).getByRole("button", { name: "Start scan" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Cleanup");
    expect(screen.getByText("Files in the current scan")).toBeTruthy();
  });
});
