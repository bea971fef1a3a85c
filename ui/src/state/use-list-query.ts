import { useEffect, useState } from "react";

import { commands } from "../client/commands";
import { failureText } from "../client/failure-text";
import { runsInShell } from "../client/shell";
import type { ScanStatus, ViewResult } from "../client/types";
import type { FileFilters } from "./preview-rows";

export const pageSize = 60;

interface ListInputs {
  status: ScanStatus | null;
  filters: FileFilters;
  page: number;
  busy: boolean;
  refresh: number;
  setError: (text: string) => void;
}

// The file list of the current scan: every file below the scanned folder,
// largest first, one page at a time. Each change of an input sends a new
// query at once (no debounce); an earlier query is not cancelled, its answer
// is dropped, and so is an answer for any scan but the current one.
export function useListQuery({ status, filters, page, busy, refresh, setError }: ListInputs) {
  const [viewResult, setViewResult] = useState<ViewResult | null>(null);
  const [listLoading, setListLoading] = useState(false);
  const scanId = status?.scanId;
  const visited = status?.visited;
  const phase = status?.phase;
  const { search, minSize, olderDays, extension } = filters;

  useEffect(() => {
    if (!runsInShell || scanId === undefined || busy) {
      setListLoading(false);
      return;
    }
    let current = true;
    setListLoading(true);
    commands
      .view({
        scanId,
        folder: 0,
        search,
        extension,
        minSize,
        sort: "size",
        descending: true,
        offset: page * pageSize,
        limit: pageSize,
        recursive: true,
        allocated: false,
        olderDays,
      })
      .then(
        (result) => {
          if (current && result.scanId === scanId) setViewResult(result);
        },
        (reason: unknown) => {
          if (current) setError(failureText(reason));
        },
      )
      .finally(() => {
        // A superseded query leaves the flag to the one that replaced it.
        if (current) setListLoading(false);
      });
    return () => {
      current = false;
    };
  }, [scanId, visited, phase, search, minSize, olderDays, extension, page, busy, refresh, setError]);

  return { viewResult, setViewResult, listLoading };
}
