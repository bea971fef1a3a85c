// The text a failed call shows: the back end's error text as it came, or,
// for an exception raised in the page, its kind and message ("Error: ...").
export function failureText(reason: unknown): string {
  return String(reason);
}
