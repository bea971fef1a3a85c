import { ArrowUpRight, Brush, Download } from "lucide-react";

import type { CleanupTarget } from "../client/types";
import { visibleText } from "../format/visible-text";
import type { PageState } from "../state/use-page-state";
import { NameText } from "./name-text";
import { Spinner } from "./spinner";

// The suggested locations of one kind, each a button that scans it.
export function LocationCards({ page, kind }: { page: PageState; kind: CleanupTarget["kind"] }) {
  return (
    <div className="target-grid" aria-busy={page.targetsLoading}>
      {page.targetsLoading && (
        <p className="inline-loading" role="status">
          <Spinner />
          {" Finding cleanup locations\u2026"}
        </p>
      )}
      {page.targets
        .filter((target) => target.kind === kind)
        .map((target, index) => (
          <button
            type="button"
            key={`${index}:${target.path}`}
            className="target-card"
            disabled={page.anythingRuns}
            onClick={() => void page.startScan(target.path, kind)}
          >
            <span className="target-icon">{kind === "cleanup" ? <Brush /> : <Download />}</span>
            <strong>
              <NameText text={target.label} />
            </strong>
            <span>{target.explanation}</span>
            <small title={visibleText(target.path)}>
              <NameText text={target.path} />
            </small>
            <span className="target-action">
              {"Scan this location "}
              <ArrowUpRight size={16} />
            </span>
          </button>
        ))}
    </div>
  );
}
