import { useDeferredValue } from "react";

// A list that a click brings into view (a view and its rows or groups) is
// drawn a window's height first: its first entries render, lay out and paint
// in the frame that answers the click, and the rest follow in a render of
// their own that React runs in the background, where a person's next input
// comes first. Every later render of the list shows all of it at once.
export function useFirstScreenful<T>(entries: readonly T[], count: number): readonly T[] {
  const everything = useDeferredValue(true, false);
  return everything ? entries : entries.slice(0, count);
}
