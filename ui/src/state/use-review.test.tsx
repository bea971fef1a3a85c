import { fakeBridge } from "../testing/fake-shell";

import { describe, expect, it, vi } from "vitest";

import type { DuplicateGroup, RecycleResult } from "../client/types";
import { comparisonOf, file, group, renderPage, settle } from "../testing/page-fixtures";
import { changedEntry, selectionChangedText, type ChangedEntry } from "./review";
import { compared, scanned } from "../testing/shell-fixtures";
import { usePageTestEnvironment } from "../testing/page-environment";

type Page = ReturnType<typeof renderPage>["result"];

usePageTestEnvironment();

const ids = (page: Page) => page.current.selection.map((entry) => entry.id);

// One change of the page, run as its markup would, and what follows from it.
async function step(page: Page, change: (state: Page["current"]) => unknown) {
  await change(page.current);
  await settle();
}

describe("selection toggle", () => {
  it("refuses a 101st file and keeps the 100", async () => {
    const { result } = renderPage();
    await scanned(result, 1, "complete");
    for (let id = 1; id <= 100; id++) await step(result, (page) => page.toggleSelection(file(id)));
    expect(result.current.selection).toHaveLength(100);
    expect(result.current.selection[0]).toMatchObject({ id: 1, scanId: 1 });

    await step(result, (page) => page.toggleSelection(file(101)));
    expect(result.current.error).toBe("Review up to 100 files per batch.");
    expect(result.current.selection).toHaveLength(100);
    expect(ids(result)).not.toContain(101);

    await step(result, (page) => page.toggleSelection(file(50)));
    expect(result.current.selection).toHaveLength(99);
  });

  it("passes over files with a note and files inside a protected folder", async () => {
    localStorage.setItem("hm-protected", JSON.stringify(["/data/keep"]));
    const { result } = renderPage();
    await scanned(result, 1, "complete");
    await step(result, (page) => page.toggleSelection(file(1, "/data/a", { note: "Link skipped" })));
    await step(result, (page) => page.toggleSelection(file(2, "/data/keep/b")));
    await step(result, (page) => page.toggleSelection(file(3, "/data/keeper")));
    expect(ids(result)).toEqual([3]);
  });
});

describe("kept copies", () => {
  const copies = () => [file(1, "/a/one"), file(2, "/b/two"), file(3, "/c/three")];

  it("keeps the first copy, or the first inside a protected folder, or the one chosen", async () => {
    const { result } = renderPage();
    await compared(result, comparisonOf(1, [group(0, copies())]));
    const [only] = result.current.groups;
    expect(result.current.keptCopyOf(only)).toBe(1);
    await step(result, (page) => page.toggleSelection(file(1, "/a/one")));
    expect(result.current.selection).toEqual([]);

    await step(result, (page) => page.protectFolder(" /b "));
    expect(result.current.protectedFolders).toEqual(["/b"]);
    expect(result.current.keptCopyOf(only)).toBe(2);
    await step(result, (page) => page.toggleSelection(file(1, "/a/one")));
    await step(result, (page) => page.toggleSelection(file(3, "/c/three")));
    expect(ids(result)).toEqual([1, 3]);

    // Keeping a selected copy takes it out; the copy kept before stays unselected.
    await step(result, (page) => page.chooseKeeper(only, 3));
    expect(result.current.keptCopyOf(only)).toBe(3);
    expect(ids(result)).toEqual([1]);
    expect(result.current.isProtected(file(2, "/b/two"))).toBe(true); // still inside /b
  });

  it("ignores a choice for an item that the group no longer holds", async () => {
    const { result } = renderPage();
    await compared(result, comparisonOf(1, [group(0, copies())]));
    await step(result, (page) => page.chooseKeeper(page.groups[0], 42));
    expect(result.current.keptCopyOf(result.current.groups[0])).toBe(1);
    expect(result.current.isProtected(file(1, "/a/one"))).toBe(true);
  });

  it("lets a selected copy go once unprotecting makes it the kept copy", async () => {
    localStorage.setItem("hm-protected", JSON.stringify(["/b"]));
    const { result } = renderPage();
    await compared(result, comparisonOf(1, [group(0, copies())]));
    await step(result, (page) => page.toggleSelection(file(1, "/a/one")));
    await step(result, (page) => page.toggleSelection(file(3, "/c/three")));
    await step(result, (page) => page.unprotectFolder("/b"));
    expect(ids(result)).toEqual([3]);
  });

  it("lets a file ticked before the comparison go once it becomes a kept copy", async () => {
    const ticked = renderPage().result;
    fakeBridge.on("get_view", () => ({ scanId: 1, items: [], total: 0 }));
    await scanned(ticked, 1, "complete");
    await step(ticked, (page) => page.toggleSelection(file(1, "/a/one")));
    await step(ticked, (page) => page.toggleSelection(file(2, "/b/two")));
    fakeBridge.on("start_comparison", () => null);
    fakeBridge.on("comparison_status", () => comparisonOf(1, [group(0, copies().slice(0, 2))]));
    await step(ticked, (page) => page.compareScan());
    expect(ticked.current.keptCopyOf(ticked.current.groups[0])).toBe(1);
    expect(ids(ticked)).toEqual([2]);
    await step(ticked, (page) => page.openReviewDialog());
    await step(ticked, (page) => {
      void page.recycleSelection();
    });
    expect(ticked.current.error).toBe("");
    expect(fakeBridge.next("recycle_items").args).toEqual({ scanId: 1, itemIds: [2] });
  });

  // The raw path: the notice that shows the text marks its escapes.
  it("names the file a refused run is about", () => {
    const entry = { ...file(7, "/data/x\n.txt"), scanId: 1 };
    const noneProtected = () => false;
    expect(changedEntry([entry], 1, noneProtected)).toBeNull();
    const refusals: Array<[ChangedEntry | null, string]> = [
      [changedEntry([entry], 2, noneProtected), "Selection changed. Review these files again. /data/x\n.txt was picked in an earlier scan."],
      [changedEntry([entry], 1, () => true), "Selection changed. Review these files again. /data/x\n.txt is now a protected copy."],
    ];
    for (const [changed, text] of refusals) expect(selectionChangedText(changed!)).toBe(text);
  });
});

describe("extra-copies review", () => {
  // 50 groups of four copies: 150 extras besides the 50 kept first copies.
  const fiftyGroups = (): DuplicateGroup[] =>
    Array.from({ length: 50 }, (_, g) =>
      group(g, [0, 1, 2, 3].map((n) => file(g * 4 + n + 1, `/dup/${g}/${n}`))),
    );

  it("adds the extras behind the selection and cuts the list at 100", async () => {
    const { result } = renderPage();
    await compared(result, comparisonOf(1, fiftyGroups()));
    for (let id = 1001; id <= 1010; id++) await step(result, (page) => page.toggleSelection(file(id)));
    await step(result, (page) => page.reviewExtraCopies());
    expect(result.current.selection).toHaveLength(100);
    expect(ids(result).slice(0, 12)).toEqual([1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 2, 3]);
    expect(ids(result)).not.toContain(1); // a kept copy
    expect(result.current.message).toBe(
      "The first 100 selected files are ready for review. Complete this batch before selecting more.",
    );
  });

  it("reports the copies added also when all of them were selected already", async () => {
    const { result } = renderPage();
    await compared(result, comparisonOf(1, [group(0, [file(1), file(2), file(3, "/data/f3", { note: "Hard link" })])]));
    await step(result, (page) => page.toggleSelection(file(2)));
    await step(result, (page) => page.reviewExtraCopies());
    expect(ids(result)).toEqual([2]);
    expect(result.current.message).toBe("Additional copies added to review. Protected copies stay unselected.");
  });
});

describe("recycle run", () => {
  const twoGroups = () =>
    comparisonOf(1, [group(0, [file(1), file(2)]), group(1, [file(3), file(4), file(5)])]);

  async function reviewed(page: Page, selected: number[]) {
    await compared(page, twoGroups());
    for (const id of selected) await step(page, (state) => state.toggleSelection(file(id)));
    await step(page, (state) => state.openReviewDialog());
  }

  it("records the run, reports what moved and what failed, and prunes the groups", async () => {
    vi.setSystemTime(1_700_000_000_000);
    const { result } = renderPage();
    await reviewed(result, [2, 4, 5]);
    const statusCalls = fakeBridge.callsOf("scan_status").length;
    const viewCalls = fakeBridge.callsOf("get_view").length;

    void result.current.recycleSelection();
    await settle();
    expect(result.current.foreground).toBe("recycling");
    const call = fakeBridge.next("recycle_items");
    expect(call.args).toEqual({ scanId: 1, itemIds: [2, 4, 5] });
    call.resolve({
      recycled: [2, 4],
      failed: [[5, "The file could not be moved to the Trash. It was not permanently deleted."]],
      bytesMoved: 200,
      freeSpaceChange: -1_048_576,
    } satisfies RecycleResult);
    await settle();

    expect(result.current.message).toBe("2 files moved to the Trash (200 B). Free-space change: \u22121.0 MiB.");
    expect(result.current.error).toBe("The file could not be moved to the Trash. It was not permanently deleted.");
    expect(ids(result)).toEqual([5]);
    expect(result.current.dialog).toBe("review");
    expect(result.current.busy).toBe(false);
    expect(result.current.history[0]).toEqual({ at: 1_700_000_000_000, files: 2, bytes: 200, failed: 1, freeChange: -1_048_576 });
    expect(JSON.parse(localStorage.getItem("hm-history") ?? "[]")).toEqual(result.current.history);
    // Group 0 is down to one copy and goes; group 1 keeps its id.
    expect(result.current.groups).toEqual([group(1, [file(3), file(5)])]);
    // The scan is read once more and the list asked again.
    expect(fakeBridge.callsOf("scan_status").length).toBe(statusCalls + 1);
    expect(fakeBridge.callsOf("get_view").length).toBe(viewCalls + 1);
  });

  it("joins two failures with a middle dot and writes a change of 0 without a sign", async () => {
    const { result } = renderPage();
    await reviewed(result, [2, 4]);
    fakeBridge.on("recycle_items", () => ({
      recycled: [],
      failed: [
        [2, "File is outside this scan"],
        [4, "Changed since the scan"],
      ],
      bytesMoved: 0,
      freeSpaceChange: 0,
    }));
    await step(result, (page) => page.recycleSelection());
    expect(result.current.message).toBe("0 files moved to the Trash (0 B). Free-space change: 0 B.");
    expect(result.current.error).toBe("File is outside this scan \u00b7 Changed since the scan");
    expect(ids(result)).toEqual([2, 4]);
    expect(result.current.dialog).toBe("review");
  });

  it("closes the review when everything moved", async () => {
    const { result } = renderPage();
    await reviewed(result, [2]);
    fakeBridge.on("recycle_items", () => ({ recycled: [2], failed: [], bytesMoved: 1_048_576, freeSpaceChange: 1_048_576 }));
    await step(result, (page) => page.recycleSelection());
    expect(result.current.message).toBe("1 file moved to the Trash (1.0 MiB). Free-space change: +1.0 MiB.");
    expect(result.current.error).toBe("");
    expect(result.current.dialog).toBeNull();
    expect(result.current.selection).toEqual([]);
  });

  it("leaves everything as it was when the call fails", async () => {
    const { result } = renderPage();
    await reviewed(result, [2]);
    fakeBridge.on("recycle_items", () => {
      throw "Wait for the current operation to finish";
    });
    await step(result, (page) => page.recycleSelection());
    expect(result.current.error).toBe("Wait for the current operation to finish");
    expect(result.current.message).toBe("");
    expect(ids(result)).toEqual([2]);
    expect(result.current.dialog).toBe("review");
    expect(result.current.history).toEqual([]);
    expect(result.current.groups).toHaveLength(2);
  });

  it("keeps the newest 200 history records", async () => {
    const old = Array.from({ length: 200 }, (_, n) => ({ at: 200 - n, files: 1, bytes: 1, failed: 0, freeChange: 0 }));
    localStorage.setItem("hm-history", JSON.stringify(old));
    const { result } = renderPage();
    await reviewed(result, [2]);
    fakeBridge.on("recycle_items", () => ({ recycled: [2], failed: [], bytesMoved: 100, freeSpaceChange: 0 }));
    await step(result, (page) => page.recycleSelection());
    const stored = JSON.parse(localStorage.getItem("hm-history") ?? "[]") as { at: number }[];
    expect(stored).toHaveLength(200);
    expect(stored[0].at).toBeGreaterThan(200);
    expect(stored.at(-1)?.at).toBe(2); // the oldest record, at 1, dropped off
  });
});
