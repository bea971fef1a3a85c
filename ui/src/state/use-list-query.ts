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
  const scanId = status?.scanId;
  const visited = status?.visited;
  const phase = status?.phase;
  const { search, minSize, olderDays, extension } = filters;
  const asks = runsInShell && scanId !== undefined && !busy;
  // The list is loading while the query of its current inputs has not
  // settled. Derived rather than set when a query starts, a key in the
  // search renders the page once, not once for the key and again for the
  // flag.
  const query = JSON.stringify([scanId, visited, phase, search, minSize, olderDays, extension, page, busy, refresh]);
  const [settledQuery, setSettledQuery] = useState<string | null>(null);
  const listLoading = asks && settledQuery !== query;

  useEffect(() => {
    if (!asks || scanId === undefined) return;
    let current = true;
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
        if (current) setSettledQuery(query);
      });
    return () => {
      current = false;
    };
    // The query text stands for every input that it is made of.
  }, [asks, query, setError]);

  return { viewResult, setViewResult, listLoading };
}
