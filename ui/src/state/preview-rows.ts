import type { ItemView } from "../client/types";

export interface FileFilters {
  search: string;
  minSize: number; // bytes
  olderDays: number; // 0 = off
  extension: string; // without the dot; "" = all files
}

// The preview's file list: the sample files that pass every filter, largest
// first; Array.prototype.sort is stable, so equal sizes keep the sample order.
export function previewRows(files: readonly ItemView[], filters: FileFilters, nowMs: number): ItemView[] {
  const search = filters.search.toLowerCase();
  const cutoffMs = nowMs - filters.olderDays * 86_400_000;
  return files
    .filter((file) => {
      const name = file.name.toLowerCase();
      return (
        name.includes(search) &&
        file.logical >= filters.minSize &&
        (filters.extension === "" || name.endsWith("." + filters.extension)) &&
        (filters.olderDays === 0 || file.modified / 1_000_000 < cutoffMs)
      );
    })
    .sort((a, b) => b.logical - a.logical);
}
