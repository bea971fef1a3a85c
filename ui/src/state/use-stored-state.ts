import { useEffect, useState, type Dispatch, type SetStateAction } from "react";

import { readStored, writeStored, type Shape } from "./local-storage";

// A value kept under a local-storage key: read once when the page state is
// created, written back right after the first render and after every change.
// `stored` picks what is written (the history keeps only its newest records).
export function useStoredState<T>(
  key: string,
  fallback: T,
  shape: Shape<T>,
  onWriteFailure: () => void,
  stored: (value: T) => unknown = (value) => value,
): [T, Dispatch<SetStateAction<T>>] {
  const [value, setValue] = useState(() => readStored(key, fallback, shape));
  useEffect(() => {
    if (!writeStored(key, stored(value))) onWriteFailure();
  }, [key, value]); // a new callback is no reason to write again
  return [value, setValue];
}
