// @vitest-environment happy-dom
import { fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { renderApp } from "../testing/app-fixtures";
import { usePageTestEnvironment } from "../testing/page-environment";

usePageTestEnvironment();

const noted = () => document.documentElement.dataset.input;

describe("how the user last acted, for the focus rings", () => {
  it("follows the pointer and the keyboard, not shortcuts, and ends with the page", async () => {
    const { unmount } = await renderApp();
    expect(noted()).toBeUndefined();
    const about = screen.getByRole("button", { name: "About Heathmoor" });
    // Handlers that stop the event do not hide it from the note.
    about.addEventListener("pointerdown", (event) => event.stopPropagation());
    about.addEventListener("keydown", (event) => event.stopPropagation());

    const steps: Array<[string, () => void, string]> = [
      ["Tab", () => fireEvent.keyDown(about, { key: "Tab" }), "keyboard"],
      ["a click", () => fireEvent.pointerDown(about), "pointer"],
      ["Control+C", () => fireEvent.keyDown(about, { key: "c", ctrlKey: true }), "pointer"],
      ["Alt+Left", () => fireEvent.keyDown(about, { key: "ArrowLeft", altKey: true }), "pointer"],
      ["Escape", () => fireEvent.keyDown(about, { key: "Escape" }), "keyboard"],
      ["a Meta shortcut", () => fireEvent.keyDown(about, { key: "a", metaKey: true }), "keyboard"],
    ];
    for (const [step, act, expected] of steps) {
      act();
      expect(noted(), step).toBe(expected);
    }
    unmount();
    expect(noted()).toBeUndefined();
  });
});
