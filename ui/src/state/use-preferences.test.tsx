import "../testing/fake-shell";

import { act, renderHook } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, expect, it, vi } from "vitest";

import { storageUnavailableText } from "./local-storage";
import { usePreferences } from "./use-preferences";

// The shell found the storage on disk unusable and gave the page one in memory.
vi.mock("../client/shell", async (original) => ({ ...(await original<object>()), storageKept: false }));

afterEach(() => localStorage.clear());

it("says from the first render, and at every change, that a storage in memory keeps nothing", () => {
  const setError = vi.fn();
  const { result } = renderHook(() => usePreferences(setError), { wrapper: StrictMode });
  expect(setError).toHaveBeenLastCalledWith(storageUnavailableText);
  setError.mockClear();
  act(() => result.current.protect("/a"));
  expect(result.current.protectedFolders).toEqual(["/a"]);
  expect(setError).toHaveBeenCalledWith(storageUnavailableText);
});
