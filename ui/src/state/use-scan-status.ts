import { useEffect, useRef, useState } from "react";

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
  // The scan whose stop the page has explained, so that the later readings
  // of the same scan do not raise the error again.
  const explainedStop = useRef<number | undefined>(undefined);

  useEffect(() => {
    if (!runsInShell || scanId === undefined || busy) return;
    return startPolling(
      () => commands.status(scanId),
      (status) => {
        setScanStatus(status);
        // A scan that the program itself could not go on with (memory or
        // open files ran out) ends cancelled with the reason as its root's
        // note; one stopped by hand has none.
        if (status.phase === "cancelled" && status.root.note && explainedStop.current !== status.scanId) {
          explainedStop.current = status.scanId;
          setError(status.root.note);
        }
        return status.phase === "scanning";
      },
      scanPollMs,
      (reason) => setError(failureText(reason)),
    ).stop;
  }, [scanId, busy, refresh]);

  return [scanStatus, setScanStatus] as const;
}
