// A count with the default locale's digit grouping.
export function formatCount(count: number): string {
  return count.toLocaleString();
}

// The page's only plural switch.
export function fileWord(count: number): "file" | "files" {
  return count === 1 ? "file" : "files";
}
