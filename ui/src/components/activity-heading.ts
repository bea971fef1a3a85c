import { platformTexts } from "../client/platform-texts";
import { fileWord } from "../format/counts";
import type { ForegroundOperation } from "../state/use-page-state";

export interface ActivityFacts {
  operation: ForegroundOperation | null;
  stopping: boolean;
  scanning: boolean;
  comparing: boolean;
  stage: string | undefined;
  stopped: boolean;
  comparisonComplete: boolean;
  selected: number;
}

// The activity card's heading and explanation: the first case that holds.
export function activityHeading(facts: ActivityFacts): [heading: string, explanation: string] {
  if (facts.stopping) {
    return ["Stopping safely\u2026", "Finishing the current step. Your results will stay available."];
  }
  if (facts.operation === "opening") {
    return ["Opening your location\u2026", "Checking the location and preparing the scan."];
  }
  if (facts.operation === "recycling") {
    return [
      "Cleaning up your selection\u2026",
      `Checking file safety and moving ${facts.selected} selected ${fileWord(facts.selected)}` +
        platformTexts.recyclingExplanationEnd,
    ];
  }
  if (facts.operation === "comparing") {
    return [
      "Preparing content comparison\u2026",
      "Finding candidates with matching sizes before reading their contents.",
    ];
  }
  if (facts.scanning) {
    return [
      "Getting the lay of the land\u2026",
      "Discovering folders and files. The total becomes known as the scan runs.",
    ];
  }
  if (facts.comparing && facts.stage === "verifying") {
    return [
      "Verifying identical contents\u2026",
      "Checking matching files byte for byte before counting them as duplicates.",
    ];
  }
  if (facts.comparing) {
    return [
      "Reading files for comparison\u2026",
      "Reading candidate files locally. Exact verification follows each matching set.",
    ];
  }
  if (facts.stopped) {
    return ["Stopped \u00b7 partial results available", "You can inspect these findings or start a fresh scan."];
  }
  if (facts.comparisonComplete) {
    return ["Comparison complete", "Exact comparison finished. Choose which copies to keep before cleanup."];
  }
  return ["Scan complete", "Your findings are ready to explore. Nothing has been selected automatically."];
}
