// Minutes and seconds, unpadded and without an hour unit: 3,661,000 ms is "61m 1s".
export function formatElapsed(ms: number): string {
  const seconds = Math.floor(ms / 1000);
  if (seconds < 60) return `${seconds}s`;
  return `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}
