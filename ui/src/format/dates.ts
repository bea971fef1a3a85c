// Made once: toLocaleDateString with options builds a new formatter at each
// call, and every row shown calls it.
const dateFormat = new Intl.DateTimeFormat(undefined, { year: "numeric", month: "short", day: "numeric" });

// A last-write time in nanoseconds since 1970, as a date in the default
// locale and time zone, without the time of day.
export function formatDate(modifiedNs: number): string {
  if (modifiedNs === 0) return "Unknown";
  return dateFormat.format(new Date(modifiedNs / 1_000_000));
}

// A moment in ms since 1970, as date and time in the default locale's form.
export function formatDateTime(atMs: number): string {
  return new Date(atMs).toLocaleString();
}
