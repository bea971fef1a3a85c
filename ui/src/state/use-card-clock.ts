import { useEffect, useState } from "react";

export const clockTickMs = 1000;

// Milliseconds since the clock last restarted, updated once a second while
// active and 0 otherwise. Any change of restartKey restarts it. The reset
// happens during the render that sees the new key, so no render ever shows
// the previous run's time under the new heading.
export function useCardClock(active: boolean, restartKey: string): number {
  const [shownKey, setShownKey] = useState(restartKey);
  const [elapsed, setElapsed] = useState(0);
  if (shownKey !== restartKey) {
    setShownKey(restartKey);
    setElapsed(0);
  }

  useEffect(() => {
    if (!active) return;
    const restartedAt = Date.now();
    const timer = setInterval(() => setElapsed(Date.now() - restartedAt), clockTickMs);
    return () => clearInterval(timer);
  }, [active, restartKey]);

  return active ? elapsed : 0;
}
