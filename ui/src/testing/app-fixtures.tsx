import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { Profiler, StrictMode } from "react";

import { App } from "../app";
import { settle } from "./page-fixtures";

// How many times the page has committed a render since it was mounted, and
// what a test looks at in each commit, once its changes are in the document.
export const pageCommits: { count: number; seen?: () => void } = { count: 0 };

// The whole page as main.tsx mounts it.
export async function renderApp() {
  pageCommits.count = 0;
  pageCommits.seen = undefined;
  const rendered = render(
    <StrictMode>
      <Profiler
        id="page"
        onRender={() => {
          pageCommits.count++;
          pageCommits.seen?.();
        }}
      >
        <App />
      </Profiler>
    </StrictMode>,
  );
  await settle();
  return rendered;
}

export async function click(element: HTMLElement) {
  fireEvent.click(element);
  await settle();
}

export async function clickButton(name: string | RegExp, scope: HTMLElement = document.body) {
  await click(within(scope).getByRole("button", { name }));
}

export async function type(field: HTMLElement, text: string) {
  fireEvent.change(field, { target: { value: text } });
  await settle();
}

export async function choose(field: HTMLElement, value: string) {
  fireEvent.change(field, { target: { value } });
  await settle();
}

export async function submit(form: HTMLElement) {
  fireEvent.submit(form);
  await settle();
}

// Escape on a modal dialog: the web view sends it a cancelable cancel event.
export async function pressEscape(dialog: HTMLElement) {
  await act(async () => {
    dialog.dispatchEvent(new Event("cancel", { cancelable: true }));
  });
  await settle();
}

export function openDialog(): HTMLElement {
  return screen.getByRole("dialog");
}

// The workspace's card (a dialog may show a second one).
export function activityCard(): HTMLElement {
  const card = document.querySelector<HTMLElement>(".workspace > .activity-card");
  if (card === null) throw new Error("no activity card in the workspace");
  return card;
}

export function activityHeading(): string {
  return within(activityCard()).getByRole("heading", { level: 2 }).textContent ?? "";
}

export function scanStrip(): HTMLElement | null {
  return document.querySelector<HTMLElement>(".scan-strip");
}
