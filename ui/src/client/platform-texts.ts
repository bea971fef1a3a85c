import { onLinuxDesktop } from "./shell";

// The page's texts that state a Windows fact. The Linux desktop shell says
// what is true there; the browser preview, whose sample is a Windows disk,
// keeps the Windows wording.
const windowsTexts = {
  absolutePathRequired: "Enter an absolute Windows folder path.",
  pathPlaceholder: "C:\\Users\\you\\Downloads",
  localApp: "Local Windows app",
  openBin: "Open Windows Recycle Bin ",
  recyclingExplanationEnd: " to the Windows Recycle Bin. Large copies can take longer to verify.",
  movedTo: " moved to the Recycle Bin",
  historyHelper: "Moving files to the Recycle Bin does not immediately free space. Restore files through Windows.",
  reviewExplanation:
    "These files will move to the Windows Recycle Bin. They still occupy space there. Restore through Windows; files that cannot be recycled are skipped.",
  moveToBin: "Move to Recycle Bin",
  aboutRecycling:
    "Recycling is reviewed, up to 100 files per batch. The app does not automatically empty the Recycle Bin or promise that selected bytes equal immediately freed space.",
  showIn: " in Explorer",
};

const linuxTexts: typeof windowsTexts = {
  absolutePathRequired: "Enter an absolute folder path.",
  pathPlaceholder: "/home/you/Downloads",
  localApp: "Local desktop app",
  openBin: "Open Trash ",
  recyclingExplanationEnd: " to the Trash. Large copies can take longer to verify.",
  movedTo: " moved to the Trash",
  historyHelper: "Moving files to the Trash does not immediately free space. Restore files from the Trash.",
  reviewExplanation:
    "These files will move to the Trash. They still occupy space there. Restore them from the Trash; files that cannot be recycled are skipped.",
  moveToBin: "Move to Trash",
  aboutRecycling:
    "Recycling is reviewed, up to 100 files per batch. The app does not automatically empty the Trash or promise that selected bytes equal immediately freed space.",
  showIn: " in the file manager",
};

export const platformTexts: Readonly<typeof windowsTexts> = Object.freeze(
  onLinuxDesktop ? linuxTexts : windowsTexts,
);

// The protect dialog's test of an absolute folder path.
export function isAbsoluteFolderPath(path: string): boolean {
  return onLinuxDesktop ? path.startsWith("/") : /^(?:[A-Za-z]:[\\/]|\\\\)/.test(path);
}
