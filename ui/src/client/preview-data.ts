import type { CleanupTarget, ComparisonStatus, ItemView, ScanStatus } from "./types";

// What the browser preview shows in place of a real scan, built once at load.
// Its paths are Windows paths on purpose: the preview is the design sample.

const loadedAtMs = Date.now();
const dayNs = 86_400 * 1_000_000_000;

const sampleFileRows: ReadonlyArray<[name: string, bytes: number, folder: string]> = [
  ["Field notes.pdf", 8_200_000, "Documents"],
  ["Summer edit.mp4", 4_210_000_000, "Video"],
  ["Summer edit \u2014 copy.mp4", 4_210_000_000, "Backups"],
  ["Design archive.zip", 980_000_000, "Projects"],
  ["Installer.exe", 325_000_000, "Downloads"],
  ["Field notes \u2014 copy.pdf", 8_200_000, "Backups"],
  ["Project textures.zip", 610_000_000, "Projects"],
  ["cache-data.bin", 87_000_000, "Cache"],
];

// Ids count from 1 in table order; each file is id × 30 days older than the load.
export const sampleFiles: readonly ItemView[] = sampleFileRows.map(([name, bytes, folder], index) => {
  const id = index + 1;
  return {
    id,
    parent: 0,
    name,
    path: `D:\\Studio\\${folder}\\${name}`,
    directory: false,
    logical: bytes,
    allocated: bytes,
    files: 1,
    note: null,
    modified: loadedAtMs * 1_000_000 - id * 30 * dayNs,
  };
});

const sampleSize = sampleFiles.reduce((sum, file) => sum + file.logical, 0);

export const sampleScanStatus: ScanStatus = {
  scanId: 1,
  phase: "complete",
  visited: 8,
  skipped: 0,
  elapsedMs: 1340,
  root: {
    ...sampleFiles[0],
    id: 0,
    name: "Studio",
    path: "D:\\Studio",
    directory: true,
    files: 8,
    logical: sampleSize,
  },
  drive: null,
};

const sampleFile = (id: number): ItemView => sampleFiles[id - 1];

export const sampleComparison: ComparisonStatus = {
  scanId: 1,
  phase: "complete",
  checked: 4,
  candidates: 4,
  skipped: 0,
  groups: [
    { id: 0, bytes: 4_210_000_000, items: [sampleFile(2), sampleFile(3)] },
    { id: 1, bytes: 8_200_000, items: [sampleFile(1), sampleFile(6)] },
  ],
};

export const sampleTargets: readonly CleanupTarget[] = [
  {
    label: "User temporary files",
    path: "D:\\Studio\\Temp",
    kind: "cleanup",
    explanation: "Review older temporary files. Active files may be skipped.",
  },
  {
    label: "Edge \u00b7 Default \u00b7 Cache",
    path: "D:\\Studio\\Cache",
    kind: "cleanup",
    explanation: "Cached assets only. Cookies, history and sessions stay separate.",
  },
  {
    label: "Downloads",
    path: "D:\\Studio\\Downloads",
    kind: "large",
    explanation: "Large and old files to review.",
  },
];

// What the Browse buttons of the scan and protect dialogs fill in.
export const sampleScanFolder = "D:\\Studio";
export const sampleProtectFolder = "D:\\Studio\\Documents";
