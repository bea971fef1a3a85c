// The four values the page keeps in the web view's local storage, each as
// JSON text under its key.


export interface HistoryRecord {
  at: number; // when the answer arrived, ms since 1970
  files: number;
  bytes: number;
  failed: number;
  freeChange: number; // signed; stored, never shown
}

export const storageKeys = {
  theme: "hm-theme",
  saved: "hm-saved",
  protected: "hm-protected",
  history: "hm-history",
} as const;

export const maxSavedLocations = 12;
export const maxHistoryRecords = 200;

export const storageUnavailableText =
  "Local storage is unavailable. Current results are still shown, but preferences and history may not persist.";

// A value of the wrong shape (a number under "hm-saved", say) would break
// the page as soon as it is used, so it counts as missing.
export type Shape<T> = (value: unknown) => value is T;

export const isText: Shape<string> = (value): value is string => typeof value === "string";

export const isTextList: Shape<string[]> = (value): value is string[] =>
  Array.isArray(value) && value.every(isText);

export const isHistory: Shape<HistoryRecord[]> = (value): value is HistoryRecord[] =>
  Array.isArray(value) &&
  value.every(
    (record) =>
      typeof record === "object" &&
      record !== null &&
      (["at", "files", "bytes", "failed", "freeChange"] as const).every(
        (key) => typeof (record as Record<string, unknown>)[key] === "number",
      ),
  );

// What a key held: the stored value, or the default when the key is missing
// or holds null. A text that does not parse, a value of another shape or a
// storage that cannot be read also give the default, but are `unreadable`:
// the text on disk may still be the person's, so it is not to be replaced
// by the default unseen.
export interface StoredRead<T> {
  value: T;
  unreadable: boolean;
}

export function readStored<T>(key: string, fallback: T, shape: Shape<T>): StoredRead<T> {
  try {
    const value: unknown = JSON.parse(window.localStorage.getItem(key) ?? "null");
    if (value === null) return { value: fallback, unreadable: false };
    return shape(value) ? { value, unreadable: false } : { value: fallback, unreadable: true };
  } catch {
    return { value: fallback, unreadable: true };
  }
}

// False when the storage refused the write (disabled, full or denied).
export function writeStored(key: string, value: unknown): boolean {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}
