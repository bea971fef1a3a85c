// @vitest-environment happy-dom
import { fakeBridge } from "../testing/fake-shell";

import { screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { click, clickButton, renderApp } from "../testing/app-fixtures";
import { settle } from "../testing/page-fixtures";
import { usePageTestEnvironment } from "../testing/page-environment";

usePageTestEnvironment();

// A folder named with a real override beside one named with its escape's
// text, and a byte the back end marked beside the same text typed: on Linux
// a name may hold a backslash.
const folders = ["/data/rlo-\u202Egnp.exe-dir", "/data/rlo-\\u202Egnp.exe-dir", "/data/bad\u0000\\xFF", "/data/bad\\xFF"];
const shown = ["rlo-\u27E8\\u202E\u27E9gnp.exe-dir", "rlo-\\u202Egnp.exe-dir", "bad\u27E8\\xFF\u27E9", "bad\\xFF"];
const marks = [1, 0, 1, 0];

describe("places that show a folder", () => {
  it("marks the escapes of saved locations, their titles and Forget labels, and scans them by their path", async () => {
    localStorage.setItem("hm-saved", JSON.stringify(folders));
    fakeBridge.on("start_scan", () => 1);
    await renderApp();
    const list = screen.getByLabelText("Saved locations");
    const saved = [...list.querySelectorAll("div > button:first-child")];
    expect(saved.map((button) => [button.textContent, button.getAttribute("title")])).toEqual(
      shown.map((name) => [name, `/data/${name}`]),
    );
    expect(saved.map((button) => button.querySelectorAll(".name-escape").length)).toEqual(marks);
    for (const name of shown) expect(within(list).getByRole("button", { name: `Forget /data/${name}` })).toBeTruthy();

    await click(saved[0] as HTMLElement);
    expect(fakeBridge.callsOf("start_scan").at(-1)?.args).toEqual({ path: folders[0] });
  });

  it("marks the escapes of protected folders and their Unprotect labels", async () => {
    localStorage.setItem("hm-protected", JSON.stringify(folders));
    await renderApp();
    await clickButton(/^Duplicates/);
    const chips = [...document.querySelectorAll(".protected-folders > span")];
    expect(chips.map((chip) => [chip.textContent, chip.getAttribute("title")])).toEqual(
      shown.map((name) => [`/data/${name}`, `/data/${name}`]),
    );
    expect(chips.map((chip) => chip.querySelectorAll(".name-escape").length)).toEqual(marks);
    await clickButton(`Unprotect /data/${shown[0]}`);
    expect(JSON.parse(localStorage.getItem("hm-protected") ?? "")).toEqual(folders.slice(1));
  });

  it("marks the escapes of a clean-up location's label and path", async () => {
    fakeBridge.on("cleanup_targets", () => [
      { label: "Firefox · pro\u202Efile", path: "/home/u/.cache/mozilla/pro\u202Efile", kind: "cleanup", explanation: "" },
      { label: "Firefox · pro\\u202Efile", path: "/home/u/.cache/mozilla/pro\\u202Efile", kind: "cleanup", explanation: "" },
    ]);
    await renderApp();
    await clickButton(/^Cleanup/);
    await settle();
    const cards = [...document.querySelectorAll(".target-card")];
    expect(cards.map((card) => card.querySelector("strong")?.textContent)).toEqual([
      "Firefox · pro\u27E8\\u202E\u27E9file",
      "Firefox · pro\\u202Efile",
    ]);
    expect(cards.map((card) => card.querySelector("small")?.getAttribute("title"))).toEqual([
      "/home/u/.cache/mozilla/pro\u27E8\\u202E\u27E9file",
      "/home/u/.cache/mozilla/pro\\u202Efile",
    ]);
  });
});
