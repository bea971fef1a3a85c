// @vitest-environment happy-dom
import { fakeBridge } from "../testing/fake-shell";

import { screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { DuplicateGroup } from "../client/types";
import { click, clickButton, openDialog, pressEscape, renderApp, submit, type } from "../testing/app-fixtures";
import { comparisonOf, file, group, scanStatus, settle } from "../testing/page-fixtures";
import { usePageTestEnvironment } from "../testing/page-environment";

usePageTestEnvironment();

beforeEach(() => {
  fakeBridge.on("get_view", () => ({ scanId: 1, items: [], total: 0 }));
});

// A duplicates scan of /data, complete at once, whose comparison finds `groups`.
async function comparedFromView(groups: DuplicateGroup[]) {
  fakeBridge.on("start_scan", () => 1);
  fakeBridge.on("scan_status", () => scanStatus(1, "complete", 9));
  fakeBridge.on("start_comparison", () => null);
  fakeBridge.on("comparison_status", () => ({ ...comparisonOf(1, groups), skipped: 1 }));
  await renderApp();
  await clickButton(/^Duplicates/);
  await clickButton("Start comparing");
  await type(within(openDialog()).getByRole("textbox"), "/data");
  await clickButton("Start scan", openDialog());
  await settle();
}

const groupSections = () => [...document.querySelectorAll<HTMLElement>(".duplicate-group")];
const keeperName = (section: HTMLElement) => section.querySelector(".keeper strong")?.textContent;

describe("duplicates view", () => {
  it("keeps a chosen copy, reviews the others and recycles them", async () => {
    const photos = [file(1, "/data/a/p.jpg"), file(2, "/data/b/p.jpg"), file(3, "/data/c/p.jpg")];
    const notes = [file(4, "/data/a/n.txt", { logical: 50 }), file(5, "/data/b/n.txt", { logical: 50 })];
    await comparedFromView([group(0, photos, 100), group(1, notes, 50)]);

    expect(screen.getByRole("heading", { level: 2, name: "2 duplicate groups" })).toBeTruthy();
    const summary = document.querySelector(".duplicate-summary")!;
    expect(summary.querySelector("strong")?.textContent).toBe("250 B");
    expect(within(summary as HTMLElement).getByText("1 files could not be compared")).toBeTruthy();
    const [first] = groupSections();
    expect(first.querySelector(".group-title")?.textContent).toBe(" 3 identical copies100 B each");
    expect(keeperName(first)).toBe("p.jpg");
    expect(first.querySelector(".keeper small")?.textContent).toBe("/data/a/p.jpg");
    expect(within(first).getAllByRole<HTMLInputElement>("checkbox").map((box) => box.disabled)).toEqual([
      true,
      false,
      false,
    ]);

    // Keep the second copy: the first becomes selectable, and is picked.
    const rows = [...first.querySelectorAll<HTMLElement>(".duplicate-row")];
    await click(within(rows[1]).getByRole("button", { name: "Keep this copy" }));
    expect(rows[1].className).toBe("duplicate-row keeper");
    expect(within(rows[1]).getByRole("button", { name: "Keeping" }).textContent).toBe(" Keeping");
    await click(within(rows[0]).getByRole("checkbox"));
    await click(within(rows[2]).getByRole("checkbox"));
    expect(document.querySelector(".review-dock strong")?.textContent).toBe("2 files selected");
    expect(document.querySelector(".review-dock small")?.textContent).toBe("200 B selected \u00b7 nothing changed yet");

    await clickButton("Review cleanup");
    const dialog = openDialog();
    expect(within(dialog).getByRole("heading", { name: "A final look before cleanup" })).toBeTruthy();
    expect(dialog.querySelector(".review-summary")?.textContent).toBe("200 B2 selected files");
    expect(within(dialog).getByText(/^These files will move to the Trash/)).toBeTruthy();
    await click(within(dialog).getAllByRole("button", { name: "Remove p.jpg from review" })[0]);
    expect(dialog.querySelector(".review-summary")?.textContent).toBe("100 B1 selected file");
    expect([...dialog.querySelectorAll(".review-items small")].map((small) => small.textContent)).toEqual([
      "/data/c/p.jpg",
    ]);

    await clickButton("Move to Trash", dialog);
    const recycle = fakeBridge.next("recycle_items");
    expect(recycle.args).toEqual({ scanId: 1, itemIds: [3] });
    // Locked for the whole run, with its own card.
    await pressEscape(dialog);
    expect(screen.getByRole("dialog")).toBe(dialog);
    expect(within(dialog).getByRole("button", { name: "Moving files\u2026" })).toBeTruthy();
    expect(dialog.querySelector(".activity-card h2")?.textContent).toBe("Cleaning up your selection\u2026");
    expect(dialog.querySelector(".activity-card p")?.textContent).toBe(
      "Checking file safety and moving 1 selected file to the Trash. Large copies can take longer to verify.",
    );

    recycle.resolve({ recycled: [3], failed: [], bytesMoved: 100, freeSpaceChange: 100 });
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("status").textContent).toBe(
      "1 file moved to the Trash (100 B). Free-space change: +100 B.",
    );
    expect(groupSections()[0].querySelector(".group-title span")?.textContent).toBe(" 2 identical copies");
    expect(document.querySelector(".review-dock strong")?.textContent).toBe("Your review is empty");

    await clickButton(/^History/);
    expect(document.querySelector(".history-list h3")?.textContent).toBe("1 file moved to the Trash");
    expect(document.querySelector(".history-list p")?.textContent).toMatch(/ \u00b7 0 skipped or failed$/);
  });

  it("leaves the review dialog open with the failures and the files not moved", async () => {
    await comparedFromView([group(0, [file(1, "/data/a"), file(2, "/data/b"), file(3, "/data/c")])]);
    await clickButton("Review extra copies");
    expect(screen.getByRole("status").textContent).toBe(
      "Additional copies added to review. Protected copies stay unselected.",
    );
    await clickButton("Review cleanup");
    await clickButton("Move to Trash", openDialog());
    fakeBridge.next("recycle_items").resolve({
      recycled: [2],
      failed: [[3, "The file could not be moved to the Trash. It was not permanently deleted."]],
      bytesMoved: 100,
      freeSpaceChange: 0,
    });
    await settle();
    const dialog = openDialog();
    expect(within(dialog).getByRole("alert").textContent).toBe(
      "The file could not be moved to the Trash. It was not permanently deleted.",
    );
    expect([...dialog.querySelectorAll(".review-items strong")].map((strong) => strong.textContent)).toEqual(["c"]);
    await clickButton("Keep reviewing", dialog);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("pages groups by 30 and copies by 25", async () => {
    const many = Array.from({ length: 31 }, (_, g) =>
      group(g, g === 0 ? Array.from({ length: 26 }, (_, i) => file(100 + i)) : [file(g * 2), file(g * 2 + 1)]),
    );
    await comparedFromView(many);
    expect(groupSections()).toHaveLength(30);
    const groupPager = document.querySelector<HTMLElement>(".duplicate-group ~ .pagination")!;
    expect(groupPager.querySelector("span")?.textContent).toBe("31 groups");
    expect(within(groupPager).getByRole<HTMLButtonElement>("button", { name: "Previous" }).disabled).toBe(true);

    const big = groupSections()[0];
    expect(big.querySelectorAll(".duplicate-row")).toHaveLength(25);
    expect(big.querySelector(".pagination span")?.textContent).toBe("26 copies \u00b7 25 per page");
    await clickButton("Next copies", big);
    expect(big.querySelectorAll(".duplicate-row")).toHaveLength(1);
    expect(within(big).getByRole<HTMLButtonElement>("button", { name: "Next copies" }).disabled).toBe(true);
    expect(groupSections()[1].querySelector(".pagination")).toBeNull();

    await clickButton("Next", groupPager);
    expect(groupSections()).toHaveLength(1);
    expect(groupPager.querySelector(":scope > div > span")?.textContent).toBe("2");
  });

  it("moves every pager back to its last page with entries when a recycle run shrinks the list", async () => {
    // Group 0 holds 27 copies, so it has a second copy page; 30 more groups
    // fill a second group page.
    const bigCopies = Array.from({ length: 27 }, (_, i) => file(100 + i));
    const pairs = Array.from({ length: 30 }, (_, g) => group(g + 1, [file(g * 2 + 2), file(g * 2 + 3)]));
    await comparedFromView([group(0, bigCopies), ...pairs]);
    await clickButton("Next copies", groupSections()[0]);
    await clickButton("Next", document.querySelector<HTMLElement>(".duplicate-group ~ .pagination")!);
    expect(groupSections()).toHaveLength(1);

    // Every pair loses its second copy and group 0 its last two copies.
    await clickButton("Review extra copies");
    await clickButton("Review cleanup");
    await clickButton("Move to Trash", openDialog());
    const recycled = [...pairs.map((pair) => pair.items[1].id), 125, 126];
    fakeBridge.next("recycle_items").resolve({ recycled, failed: [], bytesMoved: 3200, freeSpaceChange: 0 });
    await settle();

    expect(screen.getByRole("heading", { level: 2, name: "1 duplicate groups" })).toBeTruthy();
    const [only] = groupSections();
    expect(groupSections()).toHaveLength(1);
    expect(only.querySelectorAll(".duplicate-row")).toHaveLength(25);
    expect(only.querySelector(".pagination")).toBeNull();
    expect(document.querySelector(".duplicate-group ~ .pagination")).toBeNull();
  });

  // Each kind of escape beside a copy whose own name is the text the escape
  // reads: the groups, the review dialog and its Remove buttons keep them apart.
  it("shows hidden characters of names and paths as marked escapes, in the groups and in the review dialog", async () => {
    const names = ["a\nb", "a\\nb", "rev\u202Etxt.exe", "rev\\u202Etxt.exe", "zero\u200Bwidth", "zero\\u200Bwidth"];
    const bytes = ["bell\u0007\u0085", "bell\\u0007\\u0085", "\u0000\\xFF\u0000\\xFE", "\\xFF\\xFE"];
    await comparedFromView([group(0, [...names, ...bytes].map((name, i) => file(i + 1, `/data/d\u2066ir/${name}`)))]);
    const shown = [
      "a\u27E8\\n\u27E9b",
      "a\\nb",
      "rev\u27E8\\u202E\u27E9txt.exe",
      "rev\\u202Etxt.exe",
      "zero\u27E8\\u200B\u27E9width",
      "zero\\u200Bwidth",
      "bell\u27E8\\u0007\u27E9\u27E8\\u0085\u27E9",
      "bell\\u0007\\u0085",
      "\u27E8\\xFF\u27E9\u27E8\\xFE\u27E9",
      "\\xFF\\xFE",
    ];
    const [section] = groupSections();
    const strongs = [...section.querySelectorAll(".file-name strong")];
    expect(strongs.map((strong) => strong.textContent)).toEqual(shown);
    expect(strongs.map((strong) => strong.querySelectorAll(".name-escape").length)).toEqual([1, 0, 1, 0, 1, 0, 2, 0, 2, 0]);
    const firstPath = section.querySelector(".file-name small");
    expect(firstPath?.textContent).toBe("/data/d\u27E8\\u2066\u27E9ir/a\u27E8\\n\u27E9b");
    expect(firstPath?.getAttribute("title")).toBe("/data/d\u27E8\\u2066\u27E9ir/a\u27E8\\n\u27E9b");

    await clickButton("Review extra copies");
    await clickButton("Review cleanup");
    const dialog = openDialog();
    expect([...dialog.querySelectorAll(".review-items strong")].map((strong) => strong.textContent)).toEqual(
      shown.slice(1),
    );
    expect(dialog.querySelector(".review-items small")?.textContent).toBe("/data/d\u27E8\\u2066\u27E9ir/a\\nb");
    for (const name of shown.slice(1)) {
      expect(within(dialog).getByRole("button", { name: `Remove ${name} from review` })).toBeTruthy();
    }
  });

  it("brings the top of the list or of the group into view when a pager turns the page", async () => {
    const many = Array.from({ length: 31 }, (_, g) =>
      group(g, g === 0 ? Array.from({ length: 26 }, (_, i) => file(100 + i)) : [file(g * 2), file(g * 2 + 1)]),
    );
    await comparedFromView(many);
    // The reader has scrolled down: every element's top lies above the window.
    const above = vi.spyOn(Element.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(0, -800, 100, 50));
    const scrolled: Element[] = [];
    const scroll = vi.spyOn(Element.prototype, "scrollIntoView").mockImplementation(function (this: Element) {
      scrolled.push(this);
    });
    try {
      const big = groupSections()[0];
      await clickButton("Next copies", big);
      expect(scrolled).toEqual([big]);
      await clickButton("Next", document.querySelector<HTMLElement>(".duplicate-group ~ .pagination")!);
      expect(scrolled[1]).toBe(document.querySelector(".duplicate-summary"));
      expect(scroll).toHaveBeenLastCalledWith({ block: "start" });
    } finally {
      above.mockRestore();
      scroll.mockRestore();
    }
  });
});

describe("protect dialog on the Linux desktop", () => {
  async function protect(text: string) {
    await clickButton("Protect a folder");
    await type(within(openDialog()).getByRole("textbox"), text);
    await submit(openDialog().querySelector("form")!);
  }

  it("accepts a path that begins with / and moves the kept copy into it", async () => {
    await comparedFromView([group(0, [file(1, "/data/a/p.jpg"), file(2, "/data/keep/p.jpg")])]);
    await click(within(groupSections()[0]).getAllByRole("checkbox")[1]);
    expect(document.querySelector(".review-dock strong")?.textContent).toBe("1 file selected");

    await protect("  /data/keep ");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("button", { name: "Unprotect /data/keep" })).toBeTruthy();
    expect(document.querySelector(".review-dock strong")?.textContent).toBe("Your review is empty");
    expect(keeperName(groupSections()[0])).toBe("p.jpg");
    expect(groupSections()[0].querySelector(".keeper small")?.textContent).toBe("/data/keep/p.jpg");

    await clickButton("Unprotect /data/keep");
    expect(document.querySelector(".protected-folders")).toBeNull();
    expect(groupSections()[0].querySelector(".keeper small")?.textContent).toBe("/data/a/p.jpg");
  });

  it.each(["C:\\Users", "data/keep", "   "])("refuses %j", async (text) => {
    await comparedFromView([]);
    expect(screen.getByRole("heading", { name: "No exact duplicates found" })).toBeTruthy();
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Review extra copies" }).disabled).toBe(true);
    await protect(text);
    const alert = within(openDialog()).getByRole("alert");
    expect(alert.textContent).toBe("Enter an absolute folder path.");
    expect(alert.className).toBe("");
    await pressEscape(openDialog());
    expect(screen.queryByRole("dialog")).toBeNull();
    // The refusal stays in the page's notice until it is dismissed.
    expect(screen.getByRole("alert").textContent).toBe("Enter an absolute folder path.");
  });
});
