import { onLinuxDesktop } from "../client/shell";

// Separators unified, one trailing run of them dropped, letters lower-cased,
// so that "d:/photos/" and "D:\Photos" name the same folder.
function normalise(path: string): string {
  return path.replaceAll("/", "\\").replace(/\\+$/, "").toLowerCase();
}

// Strictly below the folder: a path is not inside itself, and D:\Photos2\a.jpg
// is not inside D:\Photos.
export function isInsideFolder(path: string, folder: string): boolean {
  return normalise(path).startsWith(normalise(folder) + "\\");
}

// A Linux name may hold a backslash: there only "/" separates.
const separators = onLinuxDesktop ? /\// : /[\\/]/;

// The name a saved location is shown by: the last non-empty piece between
// separators, so a drive root reads "D:" and "D:\Photos\" reads "Photos".
// "/" has no such piece and is shown as itself.
export function locationLabel(path: string): string {
  const pieces = path.split(separators).filter((piece) => piece !== "");
  return pieces.at(-1) ?? path;
}
