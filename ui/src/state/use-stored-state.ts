import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";

import { readStored, writeStored, type Shape } from "./local-storage";

// A value kept under a local-storage key: read once when the page state is
// created, written back right after the first render and after every change.
// `stored` picks what is written (the history keeps only its newest records).
// `onNotKept` is called for each write that did not store the value where it
// lasts: refused, or `persists` false (the shell gave the page a storage in
// memory only). A stored text that could not be read is not written over at
// the first render, only once the value changes: `onNotKept` says so first.
export function useStoredState<T>(
  key: string,
  fallback: T,
  shape: Shape<T>,
  persists: boolean,
  onNotKept: () => void,
  stored: (value: T) => unknown = (value) => value,
): [T, Dispatch<SetStateAction<T>>] {
  const [initial] = useState(() => readStored(key, fallback, shape));
  const [value, setValue] = useState(initial.value);
  // Held while the value is still the default that stands in for the
  // unreadable text (StrictMode runs the first effect twice).
  const standIn = useRef(initial.unreadable ? { value: initial.value } : undefined);
  useEffect(() => {
    if (standIn.current !== undefined && standIn.current.value === value) {
      onNotKept();
      return;
    }
    standIn.current = undefined;
    if (!writeStored(key, stored(value)) || !persists) onNotKept();
  }, [key, value]); // a new callback is no reason to write again
  return [value, setValue];
}
