import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";

import { fakeBridge } from "./fake-shell";

// Every page test starts from a fresh fake shell that lists no clean-up
// locations, with empty local storage and fake timers, and unmounts its page
// afterwards. Call it once at the top of a test file.
export function usePageTestEnvironment(): void {
  beforeEach(() => {
    vi.useFakeTimers();
    fakeBridge.reset();
    fakeBridge.on("cleanup_targets", () => []);
    localStorage.clear();
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });
}
