// @vitest-environment happy-dom
import { fakeBridge } from "../testing/fake-shell";

import { screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import {
  activityHeading,
  click,
  clickButton,
  openDialog,
  pressEscape,
  renderApp,
  submit,
  type,
} from "../testing/app-fixtures";
import { advance, file, scanStatus, settle } from "../testing/page-fixtures";
import { usePageTestEnvironment } from "../testing/page-environment";

usePageTestEnvironment();

function startButton(): HTMLButtonElement {
  return within(openDialog()).getByRole("button", { name: /Start scan|Opening/ });
}

describe("scan dialog", () => {
  it("scans the path as typed, stays locked while opening, then lists the files", async () => {
    await renderApp();
    await clickButton("Choose a location");
    const dialog = openDialog();
    expect(screen.getByRole("heading", { name: "Choose your starting point" })).toBeTruthy();
    const field = within(dialog).getByRole<HTMLInputElement>("textbox");
    expect(field.id).toBe("scan-path");
    expect(field.placeholder).toBe("/home/you/Downloads");
    expect(field.hasAttribute("autofocus")).toBe(true);

    await type(field, "   ");
    expect(startButton().disabled).toBe(true);
    await type(field, "  /data  ");
    expect(startButton().disabled).toBe(false);
    await submit(dialog.querySelector("form")!);

    expect(fakeBridge.next("start_scan").args).toEqual({ path: "  /data  " });
    // Locked while the location opens: Escape, the close button and Cancel do nothing.
    await pressEscape(dialog);
    expect(screen.getByRole("dialog")).toBe(dialog);
    expect(within(dialog).getByRole<HTMLButtonElement>("button", { name: "Close dialog" }).disabled).toBe(true);
    expect(within(dialog).getByRole<HTMLButtonElement>("button", { name: "Cancel" }).disabled).toBe(true);
    expect(startButton().textContent).toBe(" Opening\u2026");
    // The workspace card and the dialog's own card both show the opening.
    const cards = screen.getAllByRole("region", { name: "Operation activity", hidden: true });
    expect(cards.map((card) => card.querySelector("h2")?.textContent)).toEqual([
      "Opening your location\u2026",
      "Opening your location\u2026",
    ]);

    fakeBridge.next("start_scan").resolve(1);
    await settle();
    fakeBridge.next("scan_status").resolve(scanStatus(1, "complete", 2));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Large files");
    expect(activityHeading()).toBe("Scan complete");

    const big = file(7, "/data/video/holiday.mp4", { logical: 300 * 1024 * 1024, note: null });
    const noted = file(8, "/data/link", { note: "Link skipped" });
    fakeBridge.next("get_view").resolve({ scanId: 1, items: [big, noted], total: 2 });
    await settle();
    const rows = [...document.querySelectorAll<HTMLElement>(".file-row")];
    expect(rows.map((row) => row.querySelector(".file-name strong")?.textContent)).toEqual(["holiday.mp4", "link"]);
    expect(rows[0].querySelector(".file-size strong")?.textContent).toBe("300 MiB");
    expect(within(rows[0]).getByRole<HTMLInputElement>("checkbox", { name: "Review holiday.mp4" }).disabled).toBe(
      false,
    );
    expect(within(rows[1]).getByRole<HTMLInputElement>("checkbox").disabled).toBe(true);
    expect(within(rows[1]).getByText("Link skipped")).toBeTruthy();

    await clickButton("Show holiday.mp4 in the file manager");
    expect(fakeBridge.next("reveal_item").args).toEqual({ scanId: 1, itemId: 7 });
  });

  it("keeps the dialog and the typed path when the back end refuses the start", async () => {
    await renderApp();
    await clickButton("Choose a location");
    const dialog = openDialog();
    await type(within(dialog).getByRole("textbox"), "/nowhere");
    await clickButton("Start scan", dialog);
    fakeBridge.next("start_scan").reject("Cannot open this location: No such file or directory (os error 2)");
    await settle();

    expect(screen.getByRole("dialog")).toBe(dialog);
    const alert = within(dialog).getByRole("alert");
    expect(alert.className).toBe("modal-error");
    expect(alert.textContent).toBe("Cannot open this location: No such file or directory (os error 2)");
    expect(within(dialog).getByRole<HTMLInputElement>("textbox").value).toBe("/nowhere");
    // Unlocked again: Escape closes it.
    await pressEscape(dialog);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("is locked while the folder choice is open and takes the chosen folder", async () => {
    await renderApp();
    await clickButton("Choose a location");
    const dialog = openDialog();
    await clickButton("Browse folders", dialog);
    expect(within(dialog).getByRole("button", { name: "Choosing folder\u2026" })).toBeTruthy();
    await pressEscape(dialog);
    expect(screen.getByRole("dialog")).toBe(dialog);

    fakeBridge.next("plugin:dialog|open").resolve("/home/me/Music");
    await settle();
    expect(within(dialog).getByRole<HTMLInputElement>("textbox").value).toBe("/home/me/Music");
    expect(within(dialog).getByRole("button", { name: "Browse folders" })).toBeTruthy();
  });

  it("takes its intent to the scan it starts: opening it on Duplicates compares nothing until that scan completes", async () => {
    await renderApp();
    fakeBridge.on("get_view", (args) => ({ scanId: (args.query as { scanId: number }).scanId, items: [], total: 0 }));
    fakeBridge.on("start_comparison", () => null);
    await clickButton("Choose a location");
    await type(within(openDialog()).getByRole("textbox"), "/data");
    await clickButton("Start scan", openDialog());
    fakeBridge.next("start_scan").resolve(1);
    await settle();
    fakeBridge.next("scan_status").resolve(scanStatus(1, "complete", 2));
    await settle();

    await clickButton(/^Duplicates/);
    await clickButton("Scan a location");
    await advance(1000);
    expect(fakeBridge.callsOf("start_comparison")).toHaveLength(0);
    await type(within(openDialog()).getByRole("textbox"), "/other");
    const start = startButton();
    expect(start.disabled).toBe(false);
    await click(start);
    expect(fakeBridge.next("start_scan").args).toEqual({ path: "/other" });
    fakeBridge.next("start_scan").resolve(2);
    await settle();
    fakeBridge.next("scan_status").resolve(scanStatus(2, "scanning", 2));
    await settle();
    expect(fakeBridge.callsOf("start_comparison")).toHaveLength(0);
    fakeBridge.next("scan_status").resolve(scanStatus(2, "complete", 4));
    await settle();
    expect(fakeBridge.callsOf("start_comparison").map((call) => call.args)).toEqual([{ scanId: 2 }]);
  });
});
