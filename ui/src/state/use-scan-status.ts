import { useEffect, useState } from "react";

import { commands } from "../client/commands";
import { failureText } from "../client/failure-text";
import { sampleScanStatus } from "../client/preview-data";
import { runsInShell } from "../client/shell";
import type { ScanStatus } from "../client/types";
import { startPolling } from "./polling";

export const scanPollMs = 350;

interface ScanStatusInputs {
  busy: boolean;
  // Asks for one more reading after a recycle run has changed the scan's
  // counters and sizes.
  refresh: number;
  setError: (text: string) => void;
}

// The status of the scan shown, polled while it scans and read once more
// whenever the page's work ends or asks for it.
export function useScanStatus({ busy, refresh, setError }: ScanStatusInputs) {
  const [scanStatus, setScanStatus] = useState<ScanStatus | null>(runsInShell ? null : sampleScanStatus);
  const scanId = scanStatus?.scanId;

  useEffect(() => {
    if (!runsInShell || scanId === undefined || busy) return;
    return startPolling(
      () => commands.status(scanId),
      (status) => {
        setScanStatus(status);
        return status.phase === "scanning";
      },
      scanPollMs,
      (reason) => setError(failureText(reason)),
    ).stop;
  }, [scanId, busy, refresh]);

  return [scanStatus, setScanStatus] as const;
}
