export const retryAfterFailureMs = 1500;

export interface Polling {
  // Cancels the pending timer and makes a late answer count for nothing.
  stop: () => void;
  // Calls at once instead of when the pending wait ends; while a call is out,
  // the next goes out as soon as that one has settled. For when the answer
  // is known to have changed, as after a Stop.
  now: () => void;
}

// Calls at once, and again `intervalMs` after each answer for which `apply`
// asks for more, or 1500 ms after a failure. The next call goes out only once
// the previous one has settled, so a slow back end slows the polling instead
// of piling up calls.
export function startPolling<T>(
  call: () => Promise<T>,
  apply: (answer: T) => boolean,
  intervalMs: number,
  fail: (reason: unknown) => void,
): Polling {
  let live = true;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let calling = false;
  let hurried = false;
  const next = (waitMs: number) => {
    if (hurried) {
      hurried = false;
      poll();
    } else {
      timer = setTimeout(poll, waitMs);
    }
  };
  const poll = () => {
    timer = undefined;
    calling = true;
    call().then(
      (answer) => {
        calling = false;
        if (live && apply(answer)) next(intervalMs);
      },
      (reason: unknown) => {
        calling = false;
        if (!live) return;
        fail(reason);
        next(retryAfterFailureMs);
      },
    );
  };
  poll();
  return {
    stop: () => {
      live = false;
      clearTimeout(timer);
    },
    now: () => {
      if (!live) return;
      if (calling) {
        hurried = true;
      } else if (timer !== undefined) {
        clearTimeout(timer);
        poll();
      }
    },
  };
}
