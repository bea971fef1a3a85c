// The browser preview: no shell marker, no bridge.
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { platformTexts } from "../client/platform-texts";
import { sampleFiles, sampleScanStatus } from "../client/preview-data";
import { runsInShell } from "../client/shell";
import { renderPage, settle } from "../testing/page-fixtures";

type Page = ReturnType<typeof renderPage>["result"];

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

// One change of the page, run as its markup would, and what follows from it.
async function step(page: Page, change: (state: Page["current"]) => unknown) {
  await change(page.current);
  await settle();
}

const day = 86_400 * 1_000_000_000;

describe("sample data", () => {
  it("lists the eight sample files with ids, paths and ages from the load", () => {
    expect(sampleFiles.map(({ id, name, path, logical }) => [id, name, path, logical])).toEqual([
      [1, "Field notes.pdf", "D:\\Studio\\Documents\\Field notes.pdf", 8_200_000],
      [2, "Summer edit.mp4", "D:\\Studio\\Video\\Summer edit.mp4", 4_210_000_000],
      [3, "Summer edit \u2014 copy.mp4", "D:\\Studio\\Backups\\Summer edit \u2014 copy.mp4", 4_210_000_000],
      [4, "Design archive.zip", "D:\\Studio\\Projects\\Design archive.zip", 980_000_000],
      [5, "Installer.exe", "D:\\Studio\\Downloads\\Installer.exe", 325_000_000],
      [6, "Field notes \u2014 copy.pdf", "D:\\Studio\\Backups\\Field notes \u2014 copy.pdf", 8_200_000],
      [7, "Project textures.zip", "D:\\Studio\\Projects\\Project textures.zip", 610_000_000],
      [8, "cache-data.bin", "D:\\Studio\\Cache\\cache-data.bin", 87_000_000],
    ]);
    for (const item of sampleFiles) {
      expect(item).toMatchObject({ parent: 0, directory: false, allocated: item.logical, files: 1, note: null });
    }
    const loadedNs = sampleFiles[0].modified + 30 * day;
    expect(Math.abs(loadedNs / 1_000_000 - Date.now())).toBeLessThan(60_000);
    expect(sampleFiles.map((item) => Math.round((loadedNs - item.modified) / day))).toEqual([
      30, 60, 90, 120, 150, 180, 210, 240,
    ]);
    expect(sampleScanStatus.root).toEqual({
      ...sampleFiles[0],
      id: 0,
      name: "Studio",
      path: "D:\\Studio",
      directory: true,
      files: 8,
      logical: 10_438_400_000,
    });
  });

  it("opens on the completed sample scan, its comparison and the three locations", async () => {
    const { result } = renderPage();
    await settle();
    expect(runsInShell).toBe(false);
    expect(platformTexts.absolutePathRequired).toBe("Enter an absolute Windows folder path.");
    expect(result.current.scanStatus).toMatchObject({ scanId: 1, phase: "complete", visited: 8, elapsedMs: 1340 });
    expect(result.current.comparison).toMatchObject({ scanId: 1, phase: "complete", checked: 4, candidates: 4 });
    expect(result.current.groups.map((g) => [g.id, g.bytes, g.items.map((item) => item.id)])).toEqual([
      [0, 4_210_000_000, [2, 3]],
      [1, 8_200_000, [1, 6]],
    ]);
    expect(result.current.targets.map((target) => [target.label, target.path, target.kind])).toEqual([
      ["User temporary files", "D:\\Studio\\Temp", "cleanup"],
      ["Edge \u00b7 Default \u00b7 Cache", "D:\\Studio\\Cache", "cleanup"],
      ["Downloads", "D:\\Studio\\Downloads", "large"],
    ]);
    expect(result.current.targetsLoading).toBe(false);
    expect(result.current.extraBytes).toBe(4_218_200_000);
  });
});

describe("preview file list", () => {
  it.each([
    ["no filter", (page: Page["current"]) => page.changeView("overview"), [2, 3, 4, 7, 5, 8, 1, 6]],
    ["the large view", (page: Page["current"]) => page.changeView("large"), [2, 3, 4, 7, 5]],
    ["a search", (page: Page["current"]) => page.setSearch("COPY"), [3, 6]],
    ["a type", (page: Page["current"]) => page.setExtension("zip"), [4, 7]],
    ["an age", (page: Page["current"]) => page.setOlderDays(200), [7, 8]],
  ])("with %s", async (_, change, expected) => {
    const { result } = renderPage();
    await step(result, change);
    expect(result.current.rows.map((row) => row.id)).toEqual(expected);
    expect(result.current.total).toBe(expected.length);
  });
});

describe("preview flows", () => {
  it("starts a sample scan under the next id with the typed path", async () => {
    const { result } = renderPage();
    await step(result, (page) => page.openScanDialog("cleanup"));
    await step(result, (page) => page.startScan(" E:\\Work "));
    expect(result.current.scanStatus?.scanId).toBe(2);
    expect(result.current.scanStatus?.root.path).toBe(" E:\\Work ");
    expect(result.current.comparison).toBeNull();
    expect(result.current.view).toBe("cleanup");
    expect(result.current.dialog).toBeNull();
    await step(result, (page) => page.startScan("D:\\Studio", "duplicates"));
    expect(result.current.comparison?.scanId).toBe(3);
    expect(result.current.view).toBe("duplicates");
  });

  it("changes no file: recycling, revealing and the Recycle Bin only report", async () => {
    const { result } = renderPage();
    await step(result, (page) => page.toggleSelection(sampleFiles[2]));
    await step(result, (page) => page.openReviewDialog());
    await step(result, (page) => page.recycleSelection());
    expect(result.current.message).toBe("Preview only. No files were changed.");
    expect(result.current.selection).toEqual([]);
    expect(result.current.dialog).toBeNull();
    expect(result.current.history).toEqual([]);

    await step(result, (page) => page.reveal(sampleFiles[0]));
    expect(result.current.message).toBe("Preview only. Explorer opens in the Windows app.");
    await step(result, (page) => page.openRecycleBin());
    expect(result.current.error).toBe("Error: The desktop shell is not available");
  });

  it("fills in the sample folders and tests Windows paths in the protect dialog", async () => {
    const { result } = renderPage();
    await step(result, (page) => page.openScanDialog("large"));
    expect(await result.current.chooseFolder()).toBe("D:\\Studio");

    await step(result, (page) => page.openProtectDialog());
    await step(result, (page) => page.protectFolder("D:"));
    expect(result.current.error).toBe("Enter an absolute Windows folder path.");
    expect(result.current.dialog).toBe("protect");

    const chosen = await result.current.chooseFolder();
    await step(result, (page) => page.protectFolder(chosen ?? ""));
    expect(result.current.protectedFolders).toEqual(["D:\\Studio\\Documents"]);
    expect(result.current.dialog).toBeNull();

    // Protecting the folder of a selected copy takes it out of the review and
    // makes it the copy its group keeps.
    await step(result, (page) => page.toggleSelection(sampleFiles[2]));
    expect(result.current.selection).toHaveLength(1);
    await step(result, (page) => page.openProtectDialog());
    await step(result, (page) => page.protectFolder("d:/studio/backups/"));
    expect(result.current.selection).toEqual([]);
    expect(result.current.keptCopyOf(result.current.groups[0])).toBe(3);
  });
});
