// Read once, when the script loads: the desktop shell defines both globals
// before any page script runs, and an ordinary browser (the preview) has
// neither. The answers never change while the page lives.

const bridge: HeathmoorBridge | undefined = window.__HEATHMOOR_BRIDGE__;

export const runsInShell: boolean = Boolean(window.__HEATHMOOR_SHELL__);

// "linux" in the Linux desktop shell; undefined in the preview.
export const shellPlatform: string | undefined = runsInShell ? bridge?.platform : undefined;

export const onLinuxDesktop: boolean = shellPlatform === "linux";

// False when the desktop shell found the local storage on disk unusable and
// gave the page one that lasts only while the program runs; the preview's
// browser storage counts as kept.
export const storageKept: boolean = !runsInShell || bridge?.storageKept !== false;

// Without the shell there is nothing to call: the promise rejects like any
// failed command, so the caller shows the text.
export function invokeCommand(command: string, args: object): Promise<unknown> {
  if (bridge === undefined) {
    return Promise.reject(new Error("The desktop shell is not available"));
  }
  return bridge.invoke(command, args);
}
