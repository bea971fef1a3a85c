import { useLayoutEffect, useRef, useState } from "react";

type Operations = Record<string, (...args: any[]) => any>;

// The page's operations under names whose functions stay the same from one
// render to the next, each calling the operation of the render last
// committed. A row or a group memoised on its props then renders again only
// when what it shows has changed, not because its handlers were made anew.
// The set of names must not change between renders.
export function useStableOperations<T extends Operations>(operations: T): T {
  const latest = useRef(operations);
  useLayoutEffect(() => {
    latest.current = operations;
  });
  const [stable] = useState(
    () =>
      Object.fromEntries(
        Object.keys(operations).map((name) => [name, (...args: unknown[]) => latest.current[name](...args)]),
      ) as T,
  );
  return stable;
}
