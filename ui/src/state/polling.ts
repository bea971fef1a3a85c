export const retryAfterFailureMs = 1500;

// Calls at once, and again `intervalMs` after each answer for which `apply`
// asks for more, or 1500 ms after a failure. The next call goes out only once
// the previous one has settled, so a slow back end slows the polling instead
// of piling up calls. The returned stop cancels the pending timer and makes
// a late answer count for nothing.
export function startPolling<T>(
  call: () => Promise<T>,
  apply: (answer: T) => boolean,
  intervalMs: number,
  fail: (reason: unknown) => void,
): () => void {
  let live = true;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const poll = () => {
    call().then(
      (answer) => {
        if (live && apply(answer)) timer = setTimeout(poll, intervalMs);
      },
      (reason: unknown) => {
        if (!live) return;
        fail(reason);
        timer = setTimeout(poll, retryAfterFailureMs);
      },
    );
  };
  poll();
  return () => {
    live = false;
    clearTimeout(timer);
  };
}
