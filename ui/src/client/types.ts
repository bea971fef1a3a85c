// The JSON shapes of the back-end commands, as far as the page reads them.
// Numbers are JSON numbers: ids and byte counts stay below 2^53 in practice.

export interface ItemView {
  id: number;
  parent: number | null;
  name: string;
  path: string;
  directory: boolean;
  logical: number;
  allocated: number;
  files: number;
  note: string | null;
  // Nanoseconds since 1970-01-01 UTC; 0 when unknown.
  modified: number;
}

export interface DriveInfo {
  path: string;
  total: number;
  free: number;
}

export type ScanPhase = "scanning" | "complete" | "cancelled";

export interface ScanStatus {
  scanId: number;
  phase: ScanPhase;
  visited: number;
  skipped: number;
  elapsedMs: number;
  root: ItemView;
  drive: DriveInfo | null;
}

export interface ViewQuery {
  scanId: number;
  folder: number;
  search: string;
  extension: string;
  minSize: number;
  sort: string;
  descending: boolean;
  offset: number;
  limit: number;
  recursive: boolean;
  allocated: boolean;
  olderDays: number;
}

export interface ViewResult {
  scanId: number;
  items: ItemView[];
  total: number;
}

export interface DuplicateGroup {
  id: number;
  bytes: number;
  items: ItemView[];
}

export type ComparisonPhase = "comparing" | "complete" | "cancelled";

// The back end's answer carries every field; the record the page makes when a
// comparison starts, and the preview's sample, lack the per-file progress.
// "error" is there only when the run ended because the program could not go
// on (memory or open files ran out).
export interface ComparisonStatus {
  scanId: number;
  phase: ComparisonPhase;
  checked: number;
  candidates: number;
  skipped: number;
  groups: DuplicateGroup[];
  stage?: string;
  currentFile?: string;
  fileBytes?: number;
  fileTotal?: number;
  error?: string;
}

export interface CleanupTarget {
  label: string;
  path: string;
  kind: "cleanup" | "large";
  explanation: string;
}

// A file that was not recycled: its id and the reason.
export type RecycleFailure = [number, string];

export interface RecycleResult {
  recycled: number[];
  failed: RecycleFailure[];
  bytesMoved: number;
  freeSpaceChange: number;
}
