import { fakeBridge } from "../testing/fake-shell";

import { cleanup } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { groupsPerCall } from "../client/commands";
import {
  advance,
  comparisonOf,
  file,
  group,
  renderPage,
  scanStatus,
  settle,
} from "../testing/page-fixtures";
import { scanned } from "../testing/shell-fixtures";
import { usePageTestEnvironment } from "../testing/page-environment";

usePageTestEnvironment();

describe("scan-status poll", () => {
  it("polls 350 ms after each answer while scanning and 1500 ms after a failure", async () => {
    const { result } = renderPage();
    await scanned(result, 1, "scanning");
    // The flow read the first status; once it is done, the poll asks again at once.
    expect(fakeBridge.callsOf("scan_status")).toHaveLength(2);

    fakeBridge.next("scan_status").resolve(scanStatus(1, "scanning", 10));
    await advance(349);
    expect(fakeBridge.pending("scan_status")).toHaveLength(0);
    await advance(1);
    fakeBridge.next("scan_status").reject("Scan state unavailable");
    await settle();
    expect(result.current.error).toBe("Scan state unavailable");

    await advance(1499);
    expect(fakeBridge.pending("scan_status")).toHaveLength(0);
    await advance(1);
    fakeBridge.next("scan_status").resolve(scanStatus(1, "complete", 12));
    await advance(5000);
    expect(fakeBridge.callsOf("scan_status")).toHaveLength(4);
    expect(result.current.scanStatus?.visited).toBe(12);
  });

  it("says why a scan that could not go on stopped", async () => {
    const { result } = renderPage();
    await scanned(result, 1, "scanning");
    const stopped = scanStatus(1, "cancelled", 10);
    stopped.root.note = "Scan stopped: out of memory";
    fakeBridge.next("scan_status").resolve(stopped);
    await settle();
    expect(result.current.error).toBe("Scan stopped: out of memory");
    expect(result.current.scanStatus?.phase).toBe("cancelled");
  });

  it("re-queries the list at every change of the visited count, 60 files at a time", async () => {
    const { result } = renderPage();
    await scanned(result, 1, "scanning");
    fakeBridge.next("scan_status").resolve(scanStatus(1, "scanning", 40));
    await settle();
    const queries = fakeBridge.callsOf("get_view").map((call) => call.args.query);
    expect(queries).toHaveLength(2);
    expect(queries[1]).toEqual({
      scanId: 1,
      folder: 0,
      search: "",
      extension: "",
      minSize: 100 * 1024 * 1024, // the scan opened the "large" view
      sort: "size",
      descending: true,
      offset: 0,
      limit: 60,
      recursive: true,
      allocated: false,
      olderDays: 0,
    });
  });
});

describe("list query", () => {
  it("drops a slow answer for page 0 that arrives after the answer for page 1", async () => {
    const { result } = renderPage();
    await scanned(result, 1, "complete");
    const page0 = fakeBridge.next("get_view");
    result.current.turnPage(1);
    await settle();
    const [, page1] = fakeBridge.pending("get_view");
    expect(page1.args.query).toMatchObject({ offset: 60 });

    page1.resolve({ scanId: 1, items: [file(61)], total: 61 });
    await settle();
    expect(result.current.listLoading).toBe(false);
    page0.resolve({ scanId: 1, items: [file(1)], total: 61 });
    await settle();
    expect(result.current.rows.map((row) => row.id)).toEqual([61]);
    expect(result.current.listLoading).toBe(false);
  });

  it("drops answers for another scan than the current one", async () => {
    const { result } = renderPage();
    await scanned(result, 1, "complete");
    const forOldScan = fakeBridge.next("get_view");
    await scanned(result, 2, "complete");
    forOldScan.resolve({ scanId: 1, items: [file(1)], total: 1 });
    // An answer that names another scan is dropped even by the current query.
    fakeBridge.next("get_view").resolve({ scanId: 7, items: [file(7)], total: 1 });
    await settle();
    expect(result.current.viewResult).toBeNull();
    expect(result.current.rows).toEqual([]);
  });

  it("sends each keystroke at once and shows only the last answer", async () => {
    const { result } = renderPage();
    await scanned(result, 1, "complete");
    for (const text of ["s", "su", "sum", "summ", "summe"]) {
      result.current.setSearch(text);
      await settle();
    }
    const typed = fakeBridge.pending("get_view").slice(-5);
    expect(typed.map((call) => (call.args.query as { search: string }).search)).toEqual([
      "s",
      "su",
      "sum",
      "summ",
      "summe",
    ]);
    typed[4].resolve({ scanId: 1, items: [file(5)], total: 1 });
    for (const call of typed.slice(0, 4)) call.resolve({ scanId: 1, items: [file(9)], total: 1 });
    await settle();
    expect(result.current.rows.map((row) => row.id)).toEqual([5]);
  });
});

describe("scan start", () => {
  it("empties the selection, keepers and copy pages, and keeps the old scan until the new one answers", async () => {
    const { result } = renderPage();
    fakeBridge.on("start_comparison", () => null);
    fakeBridge.on("comparison_status", () =>
      comparisonOf(1, [group(0, [file(1), file(2), file(3)])]),
    );
    await scanned(result, 1, "complete", "duplicates");
    expect(result.current.groups).toHaveLength(1);
    result.current.chooseKeeper(result.current.groups[0], 3);
    result.current.turnGroupPage(0, 1);
    await settle();
    result.current.toggleSelection(file(1));
    await settle();
    expect(result.current.selection.map((entry) => entry.id)).toEqual([1]);

    fakeBridge.on("start_scan", () => 2);
    const started = result.current.startScan("/other");
    await settle();
    expect(result.current.foreground).toBe("opening");
    expect(result.current.selection).toEqual([]);
    expect(result.current.keepers.size).toBe(0);
    expect(result.current.groupPages.size).toBe(0);
    expect(result.current.scanStatus?.scanId).toBe(1);
    expect(result.current.groups).toHaveLength(1);

    fakeBridge.next("scan_status", 2).resolve(scanStatus(2, "scanning"));
    await started;
    await settle();
    expect(result.current.scanStatus?.scanId).toBe(2);
    expect(result.current.comparison).toBeNull();
    expect(result.current.dialog).toBeNull();
  });

  it("keeps the previous scan and the open dialog when the back end refuses the start", async () => {
    const { result } = renderPage();
    await scanned(result, 1, "complete");
    result.current.openScanDialog("cleanup");
    await settle();
    fakeBridge.on("start_scan", () => {
      throw "Choose an absolute folder path";
    });
    await result.current.startScan("data");
    await settle();
    expect(result.current.error).toBe("Choose an absolute folder path");
    expect(result.current.dialog).toBe("scan");
    expect(result.current.view).toBe("large");
    expect(result.current.scanStatus?.scanId).toBe(1);
    expect(result.current.busy).toBe(false);
  });

  it("opens the intent's view with its filters", async () => {
    const { result } = renderPage();
    fakeBridge.on("start_scan", () => 1);
    fakeBridge.on("scan_status", () => scanStatus(1, "complete"));
    await result.current.startScan("/tmp", "cleanup");
    await settle();
    expect(result.current.view).toBe("cleanup");
    expect(result.current.filters).toEqual({ search: "", extension: "", olderDays: 7, minSize: 0 });
  });
});

describe("automatic comparison", () => {
  it("starts once for a duplicates scan that completes, whichever view is open, and not again after a refusal", async () => {
    const { result } = renderPage();
    fakeBridge.on("start_comparison", () => {
      throw "Finish scanning and reviewing before comparing";
    });
    await scanned(result, 1, "scanning", "duplicates");
    result.current.changeView("history");
    await settle();
    expect(fakeBridge.callsOf("start_comparison")).toHaveLength(0);

    fakeBridge.next("scan_status").resolve(scanStatus(1, "complete"));
    await settle();
    expect(fakeBridge.callsOf("start_comparison")).toHaveLength(1);
    expect(result.current.error).toBe("Finish scanning and reviewing before comparing");

    // More renders with the same inputs, and another status reading, start nothing new.
    result.current.changeView("duplicates");
    result.current.dismissError();
    await advance(1000);
    expect(fakeBridge.callsOf("start_comparison")).toHaveLength(1);
  });

  it("polls the started comparison 300 ms after each answer until it ends, asking only for new groups", async () => {
    const { result } = renderPage();
    fakeBridge.on("start_comparison", () => null);
    await scanned(result, 1, "complete", "duplicates");
    expect(result.current.comparison).toMatchObject({ phase: "comparing", stage: "preparing", groups: [] });
    fakeBridge.next("comparison_status").resolve({ ...comparisonOf(1, [], "comparing"), stage: "hashing" });
    await advance(299);
    expect(fakeBridge.pending("comparison_status")).toHaveLength(0);
    await advance(1);
    const first = group(0, [file(1), file(2)]);
    fakeBridge.next("comparison_status").resolve({ ...comparisonOf(1, [first], "comparing"), checked: 3 });
    await advance(300);
    expect(result.current.isProtected(file(3))).toBe(false);
    expect(result.current.extraBytes).toBe(100);
    const second = group(1, [file(3), file(4)], 250);
    fakeBridge.next("comparison_status").resolve({ ...comparisonOf(1, [second]), checked: 4 });
    await advance(2000);
    // What is computed over the groups follows those appended later.
    expect(result.current.isProtected(file(3))).toBe(true);
    expect(result.current.isProtected(file(4))).toBe(false);
    expect(result.current.extraBytes).toBe(350);

    expect(fakeBridge.callsOf("comparison_status").map((call) => call.args)).toEqual([
      { scanId: 1, firstGroup: 0, groupLimit: groupsPerCall },
      { scanId: 1, firstGroup: 0, groupLimit: groupsPerCall },
      { scanId: 1, firstGroup: 1, groupLimit: groupsPerCall },
    ]);
    expect(result.current.groups).toEqual([first, second]);
    expect(result.current.comparison).toMatchObject({ phase: "complete", checked: 4 });
    expect(fakeBridge.callsOf("start_comparison")).toHaveLength(1);
  });

  it("says why a comparison that could not go on stopped, and keeps the groups it found", async () => {
    const { result } = renderPage();
    fakeBridge.on("start_comparison", () => null);
    await scanned(result, 1, "complete", "duplicates");
    const found = group(0, [file(1), file(2)]);
    fakeBridge.next("comparison_status").resolve({
      ...comparisonOf(1, [found], "cancelled"),
      error: "Comparison stopped: too many open files",
    });
    await settle();
    expect(result.current.error).toBe("Comparison stopped: too many open files");
    expect(result.current.comparison).toMatchObject({ phase: "cancelled" });
    expect(result.current.groups).toEqual([found]);
  });
});

describe("a page loaded again", () => {
  // A first page that showed `phase` of scan 3, started with `intent`, in
  // the Duplicates view, then a page loaded in its place.
  async function reloadedAfter(phase: "scanning" | "complete", intent?: "duplicates") {
    localStorage.clear(); // a program of its own
    const first = renderPage();
    fakeBridge.on("start_comparison", () => null);
    await scanned(first.result, 3, phase, intent);
    first.result.current.changeView("duplicates");
    await settle();
    first.unmount();
    fakeBridge.reset();
    fakeBridge.on("cleanup_targets", () => []);
    return renderPage().result;
  }

  it("shows the scan, its view and its running comparison, and polls on from the groups it came with", async () => {
    const result = await reloadedAfter("complete", "duplicates");
    const found = group(0, [file(1), file(2)]);
    fakeBridge.next("scan_status", 3).resolve(scanStatus(3, "complete", 9));
    await settle();
    // The scan shows before its comparison has arrived.
    expect(result.current.scanStatus).toMatchObject({ scanId: 3, visited: 9 });
    expect(result.current.view).toBe("duplicates");
    expect(result.current.comparison).toBeNull();
    fakeBridge.next("comparison_status", 3).resolve(comparisonOf(3, [found], "comparing"));
    await settle();
    expect(result.current.groups).toEqual([found]);

    await advance(300);
    expect(fakeBridge.next("comparison_status", 3).args).toEqual({
      scanId: 3,
      firstGroup: 1,
      groupLimit: groupsPerCall,
    });
    expect(fakeBridge.callsOf("get_view")[0].args.query).toMatchObject({ scanId: 3 });
    // Its comparison ran already: none starts again.
    expect(fakeBridge.callsOf("start_comparison")).toHaveLength(0);
  });

  it("compares a scan to compare that was still running once it completes", async () => {
    const result = await reloadedAfter("scanning", "duplicates");
    fakeBridge.next("scan_status", 3).resolve(scanStatus(3, "scanning"));
    fakeBridge.next("comparison_status", 3).reject("No comparison yet");
    await settle();
    expect(result.current.comparison).toBeNull();
    expect(result.current.error).toBe("");
    fakeBridge.next("scan_status", 3).resolve(scanStatus(3, "complete"));
    await settle();
    expect(fakeBridge.callsOf("start_comparison").map((call) => call.args)).toEqual([{ scanId: 3 }]);
  });

  it("starts without a scan when the program no longer holds it, and a scan started meanwhile wins", async () => {
    const gone = await reloadedAfter("complete");
    fakeBridge.next("scan_status", 3).reject("This scan has been replaced");
    fakeBridge.next("comparison_status", 3).reject("This scan has been replaced");
    await settle();
    expect(gone.current).toMatchObject({ scanStatus: null, view: "overview", error: "" });

    cleanup();
    const overtaken = await reloadedAfter("complete");
    await scanned(overtaken, 4, "complete");
    fakeBridge.next("scan_status", 3).resolve(scanStatus(3, "complete"));
    fakeBridge.next("comparison_status", 3).resolve(comparisonOf(3, []));
    await settle();
    expect(overtaken.current.scanStatus?.scanId).toBe(4);
    expect(overtaken.current.comparison).toBeNull();
  });
});

describe("stop", () => {
  it("holds the stop flag from the request until the scan has ended", async () => {
    const { result } = renderPage();
    await scanned(result, 1, "scanning");
    void result.current.stop();
    await settle();
    void result.current.stop(); // already stopping: no second call
    fakeBridge.next("cancel_scan").resolve(null);
    await settle();
    expect(fakeBridge.callsOf("cancel_scan")).toHaveLength(1);
    expect(result.current.stopping).toBe(true);

    fakeBridge.next("scan_status").resolve(scanStatus(1, "scanning"));
    await advance(350);
    expect(result.current.stopping).toBe(true);
    fakeBridge.next("scan_status").resolve(scanStatus(1, "cancelled"));
    await settle();
    expect(result.current.stopping).toBe(false);
  });

  it("asks for the comparison's status at once when the cancel is answered, not after the poll's wait", async () => {
    const { result } = renderPage();
    fakeBridge.on("start_comparison", () => null);
    await scanned(result, 1, "complete", "duplicates");
    fakeBridge.next("comparison_status").resolve(comparisonOf(1, [group(0, [file(1), file(2)])], "comparing"));
    await advance(100);
    void result.current.stop();
    fakeBridge.next("cancel_comparison").resolve(null);
    await settle();
    expect(fakeBridge.callsOf("comparison_status").map((call) => call.args)).toEqual([
      { scanId: 1, firstGroup: 0, groupLimit: groupsPerCall },
      { scanId: 1, firstGroup: 1, groupLimit: groupsPerCall },
    ]);
    fakeBridge.next("comparison_status").resolve(comparisonOf(1, [], "cancelled"));
    await settle();
    expect(result.current.comparison).toMatchObject({ phase: "cancelled" });
    expect(result.current.groups).toHaveLength(1);
    expect(result.current.stopping).toBe(false);
  });

  it("sends the next comparison poll as soon as the one out at the cancel is answered", async () => {
    const { result } = renderPage();
    fakeBridge.on("start_comparison", () => null);
    await scanned(result, 1, "complete", "duplicates");
    fakeBridge.next("comparison_status").resolve(comparisonOf(1, [], "comparing"));
    await advance(300);
    void result.current.stop();
    fakeBridge.next("cancel_comparison").resolve(null);
    await settle();
    expect(fakeBridge.callsOf("comparison_status")).toHaveLength(2);
    fakeBridge.next("comparison_status").resolve(comparisonOf(1, [], "comparing"));
    await settle();
    expect(fakeBridge.callsOf("comparison_status")).toHaveLength(3);
  });

  it("clears the flag again when the request fails", async () => {
    const { result } = renderPage();
    await scanned(result, 1, "scanning");
    fakeBridge.on("cancel_scan", () => {
      throw "This scan has been replaced";
    });
    await result.current.stop();
    await settle();
    expect(result.current.stopping).toBe(false);
    expect(result.current.error).toBe("This scan has been replaced");
  });
});

describe("local storage", () => {
  const storageText =
    "Local storage is unavailable. Current results are still shown, but preferences and history may not persist.";

  it("writes the defaults back at the first render", async () => {
    renderPage();
    await settle();
    const keys = ["hm-theme", "hm-saved", "hm-protected", "hm-history"];
    expect(Object.fromEntries(keys.map((key) => [key, localStorage.getItem(key)]))).toEqual({
      "hm-theme": '"light"',
      "hm-saved": "[]",
      "hm-protected": "[]",
      "hm-history": "[]",
    });
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
  });

  it("gives the default for text that is not JSON, for null and for a value of another shape", async () => {
    localStorage.setItem("hm-theme", "{dark");
    localStorage.setItem("hm-saved", "null");
    localStorage.setItem("hm-protected", "42");
    localStorage.setItem("hm-history", JSON.stringify([{ at: 1, files: 1, bytes: 1, failed: 0, freeChange: 1 }]));
    const { result } = renderPage();
    await settle();
    expect(result.current.theme).toBe("light");
    expect(result.current.saved).toEqual([]);
    expect(result.current.protectedFolders).toEqual([]);
    expect(result.current.history).toHaveLength(1);
  });

  it("says so and keeps a stored text it cannot read until the value changes, but writes null over", async () => {
    localStorage.setItem("hm-theme", "{dark");
    localStorage.setItem("hm-saved", "null");
    localStorage.setItem("hm-protected", "42");
    const { result } = renderPage();
    await settle();
    expect(result.current.error).toBe(storageText);
    expect(localStorage.getItem("hm-theme")).toBe("{dark");
    expect(localStorage.getItem("hm-protected")).toBe("42");
    expect(localStorage.getItem("hm-saved")).toBe("[]");
    result.current.toggleTheme();
    await settle();
    expect(localStorage.getItem("hm-theme")).toBe('"dark"');
    expect(localStorage.getItem("hm-protected")).toBe("42");
  });

  it("shows the storage message from the first render and again at every change when writes are refused", async () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    const { result } = renderPage();
    await settle();
    expect(result.current.error).toBe(storageText);
    result.current.dismissError();
    result.current.toggleTheme();
    await settle();
    expect(result.current.theme).toBe("dark");
    expect(result.current.error).toBe(storageText);
  });

  it("keeps the newest twelve saved locations, each once", async () => {
    localStorage.setItem("hm-saved", JSON.stringify(Array.from({ length: 12 }, (_, n) => `/s${n}`)));
    const { result } = renderPage();
    await scanned(result, 1, "complete");
    result.current.saveLocation();
    await settle();
    expect(result.current.saved).toHaveLength(12);
    expect(result.current.saved.slice(0, 2)).toEqual(["/data", "/s0"]);
    result.current.saveLocation();
    await settle();
    expect(JSON.parse(localStorage.getItem("hm-saved") ?? "")).toEqual(result.current.saved);
  });
});
