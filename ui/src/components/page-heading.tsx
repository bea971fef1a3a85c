import { ArrowUpRight, Search } from "lucide-react";

import type { PageState, ScanIntent } from "../state/use-page-state";
import { viewTable, type ViewKey } from "../views/view-table";

// What each view says under its heading, and the intent its "Scan a
// location" button opens the scan dialog with (none: no button).
const headings: Record<ViewKey, { subtitle: string; intent: ScanIntent | null }> = {
  overview: { subtitle: "Find the clutter. Keep what matters. Make room for what\u2019s next.", intent: "large" },
  cleanup: {
    subtitle: "A considered clean. Review older temp and cache files before moving them.",
    intent: "cleanup",
  },
  duplicates: {
    subtitle: "Same contents, different places. Choose the copy you want to keep.",
    intent: "duplicates",
  },
  large: {
    subtitle: "The big things, in perspective. Large or old doesn\u2019t automatically mean unwanted.",
    intent: "large",
  },
  history: { subtitle: "A record of what changed. Stored here, on your computer.", intent: null },
};

export function PageHeading({ page }: { page: PageState }) {
  const { subtitle, intent } = headings[page.view];
  return (
    <section className="page-heading">
      <div>
        <p className="eyebrow">A LITTLE ATTENTION GOES A LONG WAY</p>
        <h1>
          {page.view === "overview" ? (
            <>
              A little care.
              <br />
              <em>A lot of room.</em>
            </>
          ) : (
            viewTable.find((entry) => entry.key === page.view)?.label
          )}
        </h1>
        <p>{subtitle}</p>
      </div>
      {intent !== null && (
        <button
          type="button"
          className="primary"
          disabled={page.anythingRuns}
          onClick={() => page.openScanDialog(intent)}
        >
          <Search size={17} />
          {" Scan a location "}
          <ArrowUpRight size={17} />
        </button>
      )}
    </section>
  );
}
