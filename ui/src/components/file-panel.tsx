import { ChevronLeft, ChevronRight, ExternalLink, Files, Lock, Search } from "lucide-react";
import { memo, useRef } from "react";

import { platformTexts } from "../client/platform-texts";
import type { ItemView } from "../client/types";
import { formatBytes } from "../format/bytes";
import { formatCount } from "../format/counts";
import { formatDate } from "../format/dates";
import { visibleText } from "../format/visible-text";
import type { PageState } from "../state/use-page-state";
import { bringTopIntoView } from "./bring-into-view";
import { useFirstScreenful } from "./first-screenful";
import { NameAndPath } from "./name-text";
import { Spinner } from "./spinner";

const mebibyte = 1024 * 1024;
const sizeOptions: ReadonlyArray<[string, number]> = [
  ["Any size", 0],
  ["10 MiB+", 10 * mebibyte],
  ["100 MiB+", 100 * mebibyte],
  ["1 GiB+", 1024 * mebibyte],
];
const ageOptions: ReadonlyArray<[string, number]> = [
  ["Any time", 0],
  ["7+ days", 7],
  ["30+ days", 30],
  ["6+ months", 180],
  ["1+ year", 365],
];

// A filter that picks one of a few numbers, shown by their labels.
function NumberFilter({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: number;
  options: ReadonlyArray<[string, number]>;
  onChange: (value: number) => void;
}) {
  return (
    <label>
      {label}
      <select aria-label={label} value={value} onChange={(event) => onChange(Number(event.target.value))}>
        {options.map(([text, option]) => (
          <option key={option} value={option}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}
const extensions = ["mp4", "zip", "exe", "pdf", "jpg", "png", "bin"];

// The rows drawn first: more than the window at its opening size (920
// pixels high) shows below the filters.
const rowsInAWindow = 12;

function Filters({ page }: { page: PageState }) {
  const { filters } = page;
  return (
    <div className="filters">
      <label className="search">
        <Search size={17} />
        <input
          placeholder="Find a filename…"
          aria-label="Search filenames"
          value={filters.search}
          onChange={(event) => page.setSearch(event.target.value)}
        />
      </label>
      <NumberFilter label="Size" value={filters.minSize} options={sizeOptions} onChange={page.setMinSize} />
      <NumberFilter
        label="Not modified"
        value={filters.olderDays}
        options={ageOptions}
        onChange={page.setOlderDays}
      />
      <label>
        Type
        <select
          aria-label="File type"
          value={filters.extension}
          onChange={(event) => page.setExtension(event.target.value)}
        >
          <option value="">All files</option>
          {extensions.map((extension) => (
            <option key={extension} value={extension}>
              {extension}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}

interface FileRowProps {
  item: ItemView;
  selected: boolean;
  locked: boolean;
  isProtected: boolean;
  toggleSelection: PageState["toggleSelection"];
  reveal: PageState["reveal"];
}

// Memoised: a key in the search field renders the panel again, but its rows
// only once the answer brings other items (or a row's state changes).
const FileRow = memo(function FileRow({ item, selected, locked, isProtected, toggleSelection, reveal }: FileRowProps) {
  const name = visibleText(item.name);
  return (
    <div className="file-row">
      <input
        type="checkbox"
        aria-label={`Review ${name}`}
        checked={selected}
        disabled={locked || item.note !== null || isProtected}
        onChange={() => toggleSelection(item)}
      />
      <div className="file-icon">
        <Files size={18} />
      </div>
      <div className="file-name">
        <NameAndPath item={item} />
        {item.note !== null && <small>{item.note}</small>}
        {isProtected && (
          <small className="protected">
            <Lock size={11} />
            {" Protected copy"}
          </small>
        )}
      </div>
      <div className="file-size">
        <strong>{formatBytes(item.logical)}</strong>
        <small>{formatDate(item.modified)}</small>
      </div>
      <button
        type="button"
        className="icon-button"
        aria-label={`Show ${name}${platformTexts.showIn}`}
        onClick={() => void reveal(item)}
      >
        <ExternalLink size={17} />
      </button>
    </div>
  );
});

// The scanned files, filtered and one page at a time, to pick for review.
export function FilePanel({ page }: { page: PageState }) {
  const panel = useRef<HTMLElement>(null);
  const rows = useFirstScreenful(page.rows, rowsInAWindow);
  const turn = (by: 1 | -1) => {
    page.turnPage(by);
    bringTopIntoView(panel.current);
  };
  return (
    <section ref={panel} className="file-panel" aria-busy={page.listLoading}>
      <Filters page={page} />
      {page.listLoading && (
        <div className="results-loading" role="status">
          <Spinner />
          {" Updating your results\u2026"}
          <span className="results-loading-line" />
        </div>
      )}
      <div className="table-label">
        <span>FILE / LOCATION</span>
        <span>SIZE · MODIFIED</span>
      </div>
      {rows.length > 0 ? (
        rows.map((item) => (
          <FileRow
            key={item.id}
            item={item}
            selected={page.selectedIds.has(item.id)}
            locked={page.anythingRuns}
            isProtected={page.isProtected(item)}
            toggleSelection={page.toggleSelection}
            reveal={page.reveal}
          />
        ))
      ) : (
        <div className="empty">
          <Search size={24} />
          <h3>{page.scanning ? "Finding files\u2026" : "No matching files"}</h3>
          <p>{page.scanStatus !== null ? "Try a different filter or location." : "Scan a folder to see its files here."}</p>
        </div>
      )}
      <div className="pagination">
        <span>{`${formatCount(page.total)} matching files \u00b7 age means last modified`}</span>
        <div>
          <button
            type="button"
            className="icon-button"
            aria-label="Previous page"
            disabled={page.page === 0}
            onClick={() => turn(-1)}
          >
            <ChevronLeft size={18} />
          </button>
          <span>{page.page + 1}</span>
          <button
            type="button"
            className="icon-button"
            aria-label="Next page"
            disabled={(page.page + 1) * page.pageSize >= page.total}
            onClick={() => turn(1)}
          >
            <ChevronRight size={18} />
          </button>
        </div>
      </div>
    </section>
  );
}
