const units = ["B", "KiB", "MiB", "GiB"] as const;

// Binary units up to GiB. One decimal below 100 of a unit, none from 100 on,
// decided before rounding, so 102,349 bytes (99.95 KiB) reads "100.0 KiB"
// and 1,048,575 bytes reads "1024 KiB".
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const unit = Math.min(3, Math.floor(Math.log(bytes) / Math.log(1024)));
  const quotient = bytes / 1024 ** unit;
  return `${quotient.toFixed(quotient < 100 ? 1 : 0)} ${units[unit]}`;
}
