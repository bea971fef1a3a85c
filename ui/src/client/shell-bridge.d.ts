// What the desktop shell puts into the page before any script runs. In an
// ordinary browser (the preview) neither global exists.
interface HeathmoorBridge {
  // "linux" on the Linux desktop shell.
  readonly platform: string;
  // False when the shell keeps the page's local storage in memory only, as it
  // does when the one on disk cannot be opened, read and written.
  readonly storageKept: boolean;
  // Calls a command with one JSON object of arguments (or raw bytes). Resolves
  // with the command's JSON value; rejects with the error text, a string.
  invoke(command: string, args?: object | ArrayBuffer | Uint8Array): Promise<unknown>;
}

interface Window {
  readonly __HEATHMOOR_SHELL__?: true;
  readonly __HEATHMOOR_BRIDGE__?: HeathmoorBridge;
}
