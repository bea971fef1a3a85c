import { Check, Pause, ShieldCheck } from "lucide-react";

import type { ComparisonStatus, ScanStatus } from "../client/types";
import { formatCount } from "../format/counts";
import { formatElapsed } from "../format/elapsed";
import { visibleText } from "../format/visible-text";
import { useCardClock } from "../state/use-card-clock";
import type { ForegroundOperation } from "../state/use-page-state";
import { activityHeading } from "./activity-heading";
import { NameText } from "./name-text";
import { Spinner } from "./spinner";

interface ActivityCardProps {
  operation: ForegroundOperation | null;
  status: ScanStatus | null;
  analysis: ComparisonStatus | null;
  stopping: boolean;
  selected: number;
}

// What the page and the back end are doing, or what the last run left.
export function ActivityCard({ operation, status, analysis, stopping, selected }: ActivityCardProps) {
  const scanning = status?.phase === "scanning";
  const comparing = analysis?.phase === "comparing";
  const active = operation !== null || scanning || comparing;
  const stopped = !active && (analysis?.phase === "cancelled" || status?.phase === "cancelled");
  const clock = useCardClock(active, `${active}|${operation}|${scanning}|${comparing}`);

  if (operation === null && status === null) return null;

  const fileTotal = analysis?.fileTotal ?? 0;
  // Quotient first, then the product, in double precision.
  const percent = Math.min(100, Math.floor(((analysis?.fileBytes ?? 0) / Math.max(1, fileTotal)) * 100));
  const fileProgress = comparing && operation === null && !stopping && fileTotal > 0;
  const [heading, explanation] = activityHeading({
    operation,
    stopping,
    scanning,
    comparing,
    stage: analysis?.stage,
    stopped,
    comparisonComplete: analysis?.phase === "complete",
    selected,
  });

  const classes = ["activity-card", active ? "is-active" : "is-finished", ...(stopped ? ["is-stopped"] : [])];
  const elapsedMs = scanning ? Math.max(status.elapsedMs, clock) : clock;
  const currentFile = comparing ? (analysis.currentFile ?? "") : "";

  return (
    <section className={classes.join(" ")} aria-label="Operation activity">
      <div className="activity-heading">
        <div className="activity-symbol">
          {active ? <Spinner /> : stopped ? <Pause size={22} /> : <Check size={23} />}
        </div>
        <div className="activity-copy">
          <h2 aria-live="polite" aria-atomic="true">
            {heading}
          </h2>
          <p>{explanation}</p>
        </div>
        <span className="activity-time">
          {active ? `${formatElapsed(elapsedMs)} elapsed` : stopped ? "STOPPED" : "READY"}
        </span>
      </div>
      {active && (
        <>
          <div className="activity-meter-label">
            {fileProgress ? (
              <>
                <span>{`${analysis.stage === "verifying" ? "Verifying" : "Reading"} current file`}</span>
                <strong>{`${percent}%`}</strong>
              </>
            ) : (
              <>
                <span>Working on your computer</span>
                <strong>In progress</strong>
              </>
            )}
          </div>
          {fileProgress ? (
            <div
              className="activity-track"
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-label="Current file progress"
              aria-valuenow={percent}
            >
              <span style={{ width: `${percent}%` }} />
            </div>
          ) : (
            <div
              className="activity-track indeterminate"
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-label={heading}
            >
              <span />
            </div>
          )}
          {currentFile !== "" && (
            <p className="activity-file" title={visibleText(currentFile)}>
              <NameText text={currentFile} />
            </p>
          )}
        </>
      )}
      {operation === null && status !== null && (
        <div className="activity-stats">
          <span>
            <strong>{formatCount(status.visited)}</strong>
            {" files discovered"}
          </span>
          {analysis !== null ? (
            <>
              <span>
                <strong>
                  {formatCount(analysis.checked)}
                  {" /"}
                  {" "}
                  {formatCount(analysis.candidates)}
                </strong>
                {" "}
                {"candidates processed"}
              </span>
              <span>
                <strong>{formatCount(analysis.groups.length)}</strong>
                {" "}
                {"duplicate groups"}
              </span>
            </>
          ) : (
            <>
              <span>
                <strong>{formatCount(status.skipped)}</strong>
                {" skipped"}
              </span>
              <span>
                <ShieldCheck size={14} />
                {" Files stay local"}
              </span>
            </>
          )}
        </div>
      )}
    </section>
  );
}
