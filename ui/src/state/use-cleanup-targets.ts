import { useEffect, useState } from "react";

import { commands } from "../client/commands";
import { failureText } from "../client/failure-text";
import { sampleTargets } from "../client/preview-data";
import { runsInShell } from "../client/shell";
import type { CleanupTarget } from "../client/types";

// The suggested clean-up locations, asked for once when the page starts; the
// preview shows its samples.
export function useCleanupTargets(setError: (text: string) => void) {
  const [targets, setTargets] = useState<readonly CleanupTarget[]>(runsInShell ? [] : sampleTargets);
  const [targetsLoading, setTargetsLoading] = useState(runsInShell);

  useEffect(() => {
    if (!runsInShell) return;
    let current = true;
    commands.targets().then(
      (answer) => {
        if (current) setTargets(answer);
      },
      (reason: unknown) => {
        if (current) setError(failureText(reason));
      },
    ).finally(() => {
      if (current) setTargetsLoading(false);
    });
    return () => {
      current = false;
    };
  }, []);

  return { targets, targetsLoading };
}
