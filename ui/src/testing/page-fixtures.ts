import { act, renderHook } from "@testing-library/react";
import { StrictMode } from "react";
import { vi } from "vitest";

import type { ComparisonStatus, DuplicateGroup, ItemView, ScanPhase, ScanStatus } from "../client/types";
import { usePageState } from "../state/use-page-state";

export function file(id: number, path = `/data/f${id}`, extra: Partial<ItemView> = {}): ItemView {
  return {
    id,
    parent: 0,
    name: path.slice(path.lastIndexOf("/") + 1),
    path,
    directory: false,
    logical: 100,
    allocated: 100,
    files: 1,
    note: null,
    modified: 1,
    ...extra,
  };
}

export function scanStatus(scanId: number, phase: ScanPhase, visited = 0): ScanStatus {
  return {
    scanId,
    phase,
    visited,
    skipped: 0,
    elapsedMs: 0,
    root: { ...file(0, "/data"), directory: true, parent: null },
    drive: null,
  };
}

export function group(id: number, items: ItemView[], bytes = 100): DuplicateGroup {
  return { id, bytes, items };
}

export function comparisonOf(scanId: number, groups: DuplicateGroup[], phase: ComparisonStatus["phase"] = "complete") {
  return {
    scanId,
    phase,
    checked: 0,
    candidates: 0,
    skipped: 0,
    groups,
    stage: phase,
    currentFile: "",
    fileBytes: 0,
    fileTotal: 0,
  } satisfies ComparisonStatus;
}

// The page state as the root component holds it, inside StrictMode.
export function renderPage() {
  return renderHook(() => usePageState(), { wrapper: StrictMode });
}

// Lets answers, renders and the effects they start run their course; with
// fake timers nothing that is scheduled later runs.
export async function settle() {
  for (let round = 0; round < 6; round++) {
    await act(() => vi.advanceTimersByTimeAsync(0));
  }
}

export async function advance(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  await settle();
}
