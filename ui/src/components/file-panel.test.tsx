// @vitest-environment happy-dom
import { fakeBridge } from "../testing/fake-shell";

import { fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import type { ViewQuery } from "../client/types";
import { choose, click, clickButton, openDialog, pageCommits, renderApp, type } from "../testing/app-fixtures";
import { file, scanStatus, settle } from "../testing/page-fixtures";
import { usePageTestEnvironment } from "../testing/page-environment";
import { formatDate } from "../format/dates";

// Every file row formats its date once a render: the calls count the rows'
// renders.
vi.mock("../format/dates", async (importOriginal) => {
  const dates = await importOriginal<typeof import("../format/dates")>();
  return { ...dates, formatDate: vi.fn(dates.formatDate) };
});

usePageTestEnvironment();

// A complete scan of /data whose every list query matches `total` files
// (`matches.total` once changed); each answer holds the rows of the asked
// page, named by `name`.
const matches = { total: 0 };
async function scanWithMatches(total: number, name = (id: number) => `/data/f${id}`) {
  matches.total = total;
  fakeBridge.on("start_scan", () => 1);
  fakeBridge.on("scan_status", () => scanStatus(1, "complete", matches.total));
  fakeBridge.on("get_view", (args) => {
    const { offset, limit } = args.query as ViewQuery;
    const count = Math.max(0, Math.min(limit, matches.total - offset));
    const ids = Array.from({ length: count }, (_, i) => offset + i + 1);
    return { scanId: 1, items: ids.map((id) => file(id, name(id))), total: matches.total };
  });
  await renderApp();
  await clickButton("Choose a location");
  await type(within(openDialog()).getByRole("textbox"), "/data");
  await clickButton("Start scan", openDialog());
  await settle();
}

const pageNumber = () => document.querySelector(".pagination > div > span")?.textContent;
const previous = () => screen.getByRole<HTMLButtonElement>("button", { name: "Previous page" });
const next = () => screen.getByRole<HTMLButtonElement>("button", { name: "Next page" });
const lastQuery = () => fakeBridge.callsOf("get_view").at(-1)?.args.query as ViewQuery;

describe("file panel pager", () => {
  it.each([
    [0, true],
    [60, true],
    [61, false],
  ])("with %d matches: page 1, Previous disabled, Next disabled %s", async (total, nextDisabled) => {
    await scanWithMatches(total);
    expect(document.querySelector(".pagination > span")?.textContent).toBe(
      `${total} matching files \u00b7 age means last modified`,
    );
    expect(pageNumber()).toBe("1");
    expect(previous().disabled).toBe(true);
    expect(next().disabled).toBe(nextDisabled);
  });

  it("shows the empty state when nothing matches", async () => {
    await scanWithMatches(0);
    const empty = document.querySelector(".file-panel .empty");
    expect(empty?.querySelector("h3")?.textContent).toBe("No matching files");
    expect(empty?.querySelector("p")?.textContent).toBe("Try a different filter or location.");
  });

  it("turns to a page of one row, and every filter brings it back to page 1", async () => {
    await scanWithMatches(61);
    await clickButton("Next page");
    expect(lastQuery()).toMatchObject({ offset: 60, limit: 60 });
    expect(pageNumber()).toBe("2");
    expect(document.querySelectorAll(".file-row")).toHaveLength(1);
    expect(next().disabled).toBe(true);
    expect(previous().disabled).toBe(false);

    const filters: Array<[string, () => Promise<void>, Partial<ViewQuery>]> = [
      ["search", () => type(screen.getByRole("textbox", { name: "Search filenames" }), "notes"), { search: "notes" }],
      ["size", () => choose(screen.getByRole("combobox", { name: "Size" }), String(1024 ** 3)), { minSize: 1024 ** 3 }],
      ["age", () => choose(screen.getByRole("combobox", { name: "Not modified" }), "365"), { olderDays: 365 }],
      ["type", () => choose(screen.getByRole("combobox", { name: "File type" }), "pdf"), { extension: "pdf" }],
    ];
    for (const [, change, expected] of filters) {
      await clickButton("Next page");
      expect(pageNumber()).toBe("2");
      await change();
      expect(pageNumber()).toBe("1");
      expect(lastQuery()).toMatchObject({ ...expected, offset: 0 });
    }
    expect(screen.getByRole<HTMLSelectElement>("combobox", { name: "Size" }).value).toBe(String(1024 ** 3));
  });

  it("brings the top of the list into view when the page turns, and only when it is above the window", async () => {
    await scanWithMatches(61);
    const scroll = vi.spyOn(Element.prototype, "scrollIntoView").mockImplementation(() => {});
    const top = vi.spyOn(Element.prototype, "getBoundingClientRect");
    try {
      top.mockReturnValue(new DOMRect(0, 40, 100, 50));
      await clickButton("Next page");
      expect(scroll).not.toHaveBeenCalled();
      top.mockReturnValue(new DOMRect(0, -900, 100, 50));
      await clickButton("Previous page");
      expect(scroll.mock.contexts).toEqual([document.querySelector(".file-panel")]);
    } finally {
      scroll.mockRestore();
      top.mockRestore();
    }
  });

  it("moves back to the last page with entries when the matches shrink under the page shown", async () => {
    await scanWithMatches(61);
    await clickButton("Next page");
    await click(screen.getByRole("checkbox", { name: "Review f61" }));
    await clickButton("Review cleanup");
    matches.total = 60;
    await clickButton("Move to Trash", openDialog());
    fakeBridge.next("recycle_items").resolve({ recycled: [61], failed: [], bytesMoved: 100, freeSpaceChange: 0 });
    await settle();
    expect(pageNumber()).toBe("1");
    expect(lastQuery()).toMatchObject({ offset: 0 });
    expect(document.querySelectorAll(".file-row")).toHaveLength(60);
    expect(next().disabled).toBe(true);
  });

  it("starts the large view at 100 MiB+ and the cleanup view at 7+ days", async () => {
    await scanWithMatches(1);
    expect(screen.getByRole<HTMLSelectElement>("combobox", { name: "Size" }).selectedOptions[0].textContent).toBe(
      "100 MiB+",
    );
    await clickButton(/^Cleanup/);
    expect(screen.getByRole<HTMLSelectElement>("combobox", { name: "Not modified" }).selectedOptions[0].textContent).toBe(
      "7+ days",
    );
    expect(screen.getByRole<HTMLSelectElement>("combobox", { name: "Size" }).value).toBe("0");
  });
});

describe("file rows and the review dock", () => {
  // Each kind of escape beside a file whose own name is the text the escape
  // reads: the rows, their titles and their accessible names keep them apart.
  it("shows a name's hidden characters as marked escapes, apart from the same text typed", async () => {
    const names = [
      ["re\u200Bport.txt", "re\\u200Bport.txt"],
      ["rlo-\u202Egnp.exe", "rlo-\\u202Egnp.exe"],
      ["bell\u0007", "bell\\u0007"],
      ["line\nbreak", "line\\nbreak"],
      ["bad\u0000\\xFF.bin", "bad\\xFF.bin"],
    ].flat();
    await scanWithMatches(names.length, (id) => `/data/${names[id - 1]}`);
    const rows = [...document.querySelectorAll(".file-row")];
    const shown = rows.map((row) => row.querySelector(".file-name strong")?.textContent);
    expect(shown).toEqual([
      "re\u27E8\\u200B\u27E9port.txt",
      "re\\u200Bport.txt",
      "rlo-\u27E8\\u202E\u27E9gnp.exe",
      "rlo-\\u202Egnp.exe",
      "bell\u27E8\\u0007\u27E9",
      "bell\\u0007",
      "line\u27E8\\n\u27E9break",
      "line\\nbreak",
      "bad\u27E8\\xFF\u27E9.bin",
      "bad\\xFF.bin",
    ]);
    // Only the real ones are marked, each with what it stands for.
    const marks = rows.map((row) => row.querySelector(".file-name strong .name-escape")?.getAttribute("title") ?? null);
    expect(marks).toEqual([
      "U+200B zero width space",
      null,
      "U+202E right-to-left override",
      null,
      "U+0007 control character",
      null,
      "U+000A line feed",
      null,
      "byte FF, not valid UTF-8",
      null,
    ]);
    const paths = rows.map((row) => row.querySelector(".file-name small"));
    expect(paths.map((path) => [path?.textContent, path?.getAttribute("title")])).toEqual(
      shown.map((name) => [`/data/${name}`, `/data/${name}`]),
    );
    for (const name of shown) {
      expect(screen.getByRole("checkbox", { name: `Review ${name}` })).toBeTruthy();
      expect(screen.getByRole("button", { name: `Show ${name} in the file manager` })).toBeTruthy();
    }
  });

  it("rescans the location by its path, not by the escapes it is shown with", async () => {
    await scanWithMatches(1);
    const root = { ...file(0, "/data/a\nb"), directory: true };
    fakeBridge.on("scan_status", () => ({ ...scanStatus(1, "complete", 1), root }));
    await clickButton("Rescan location");
    await settle();
    expect(document.querySelector(".scan-location strong")?.textContent).toBe("/data/a\u27E8\\n\u27E9b");
    await clickButton("Rescan location");
    expect(fakeBridge.callsOf("start_scan").at(-1)?.args).toEqual({ path: "/data/a\nb" });
  });

  it("shows the file manager's refusal with the name's escapes marked", async () => {
    await scanWithMatches(1, () => "/data/rlo-\u202Egnp.exe\n\u0000\\xFF");
    fakeBridge.on("reveal_item", () => {
      throw "Could not show rlo-\u202Egnp.exe\n\u0000\\xFF in the file manager: no file manager offers to select it";
    });
    await click(screen.getByRole("button", { name: /^Show rlo-/ }));
    await settle();
    const notice = screen.getByRole("alert");
    expect(notice.textContent).toBe(
      "Could not show rlo-\u27E8\\u202E\u27E9gnp.exe\u27E8\\n\u27E9\u27E8\\xFF\u27E9 in the file manager: " +
        "no file manager offers to select it",
    );
    expect(notice.querySelectorAll(".name-escape")).toHaveLength(3);
  });

  it("renders no row for a key in a dialog, and a key in the search renders the page once and no row before its answer brings other rows", async () => {
    await scanWithMatches(60);
    const rowRenders = vi.mocked(formatDate);
    await clickButton("Scan a location");
    rowRenders.mockClear();
    for (const text of ["/", "/d", "/da"]) await type(within(openDialog()).getByRole("textbox"), text);
    await clickButton("Cancel", openDialog());
    expect(rowRenders).not.toHaveBeenCalled();

    const answers: Array<(rows: unknown) => void> = [];
    fakeBridge.on("get_view", () => new Promise((answer) => answers.push(answer)));
    const commitsBefore = pageCommits.count;
    await type(screen.getByRole("textbox", { name: "Search filenames" }), "f1");
    expect(lastQuery().search).toBe("f1");
    expect(rowRenders).not.toHaveBeenCalled();
    expect(pageCommits.count - commitsBefore).toBe(1);
    answers.at(-1)!({ scanId: 1, items: [file(1, "/data/f1"), file(10, "/data/f10")], total: 2 });
    await settle();
    expect(document.querySelectorAll(".file-row")).toHaveLength(2);
    expect(rowRenders).toHaveBeenCalled();
  });

  it("draws a window's height of rows in the commit that answers the click on a view, and every row in one after", async () => {
    await scanWithMatches(120);
    await clickButton(/^The heath/);
    const rowsInCommits: number[] = [];
    pageCommits.seen = () => rowsInCommits.push(document.querySelectorAll(".file-row").length);
    await clickButton(/^Large files/);
    expect(rowsInCommits[0]).toBe(12);
    expect(rowsInCommits.at(-1)).toBe(60);
    rowsInCommits.length = 0;
    await click(next());
    expect(pageNumber()).toBe("2");
    expect(rowsInCommits.filter((rows) => rows !== 60)).toEqual([]);
  });

  it("scrolls a control the keyboard focuses under the review dock until it stands clear above it", async () => {
    await scanWithMatches(3);
    const scroll = vi.spyOn(window, "scrollBy").mockImplementation(() => {});
    const dock = new DOMRect(236, 540, 1204, 80);
    let control = new DOMRect(0, 0, 0, 0);
    const boxes = vi
      .spyOn(Element.prototype, "getBoundingClientRect")
      .mockImplementation(function (this: Element) {
        return this.classList.contains("review-dock") ? dock : control;
      });
    const box = screen.getByRole("checkbox", { name: "Review f3" });
    const nav = screen.getByRole("button", { name: /^Large files/ });
    const cases: Array<[string, Element, "keyboard" | "pointer", DOMRect, number | null]> = [
      ["under the dock", box, "keyboard", new DOMRect(260, 546, 16, 16), 34],
      ["below the window", box, "keyboard", new DOMRect(260, 900, 16, 16), 388],
      ["just clear of it", box, "keyboard", new DOMRect(260, 512, 16, 16), null],
      ["pressed with the pointer", box, "pointer", new DOMRect(260, 546, 16, 16), null],
      ["in the sidebar, beside the dock", nav, "keyboard", new DOMRect(12, 560, 200, 45), null],
    ];
    try {
      for (const [name, element, input, where, expected] of cases) {
        scroll.mockClear();
        control = where;
        if (input === "keyboard") fireEvent.keyDown(element, { key: "Tab" });
        else fireEvent.pointerDown(element);
        fireEvent.focusIn(element);
        expect(scroll.mock.calls, name).toEqual(expected === null ? [] : [[0, expected]]);
      }
    } finally {
      scroll.mockRestore();
      boxes.mockRestore();
    }
  });
});
