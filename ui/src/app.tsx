import { useEffect } from "react";

import { AboutDialog } from "./components/about-dialog";
import { ActivityCard } from "./components/activity-card";
import { trackInputModality } from "./components/input-modality";
import { Notices } from "./components/notices";
import { PageHeading } from "./components/page-heading";
import { ProtectDialog } from "./components/protect-dialog";
import { ReviewDialog } from "./components/review-dialog";
import { ReviewDock } from "./components/review-dock";
import { ScanDialog } from "./components/scan-dialog";
import { ScanStrip } from "./components/scan-strip";
import { Sidebar } from "./components/sidebar";
import { TopBar } from "./components/top-bar";
import { WorkspaceFooter } from "./components/workspace-footer";
import { usePageState, type PageState } from "./state/use-page-state";
import { CleanupView } from "./views/cleanup-view";
import { DuplicatesView } from "./views/duplicates-view";
import { HistoryView } from "./views/history-view";
import { LargeView } from "./views/large-view";
import { OverviewView } from "./views/overview-view";

function CurrentView({ page }: { page: PageState }) {
  switch (page.view) {
    case "overview":
      return <OverviewView page={page} />;
    case "cleanup":
      return <CleanupView page={page} />;
    case "duplicates":
      return <DuplicatesView page={page} />;
    case "large":
      return <LargeView page={page} />;
    case "history":
      return <HistoryView page={page} />;
  }
}

function OpenDialog({ page }: { page: PageState }) {
  switch (page.dialog) {
    case "scan":
      return <ScanDialog page={page} />;
    case "protect":
      return <ProtectDialog page={page} />;
    case "review":
      return <ReviewDialog page={page} />;
    case "about":
      return <AboutDialog page={page} />;
    case null:
      return null;
  }
}

// The page's one stateful component: everything below renders its state.
export function App() {
  const page = usePageState();
  useEffect(() => trackInputModality(document.documentElement, window), []);
  // The history view keeps to its records unless something runs.
  const showScan = page.view !== "history" || page.anythingRuns;
  return (
    <div className="app">
      <Sidebar page={page} />
      <main>
        <TopBar page={page} />
        <div className="workspace">
          <Notices page={page} />
          <PageHeading page={page} />
          {page.scanStatus !== null && showScan && <ScanStrip page={page} status={page.scanStatus} />}
          {(page.anythingRuns || (page.scanStatus !== null && page.view !== "history")) && (
            <ActivityCard
              operation={page.foreground}
              status={page.scanStatus}
              analysis={page.comparison}
              stopping={page.stopping}
              selected={page.selection.length}
            />
          )}
          <CurrentView page={page} />
          <WorkspaceFooter page={page} />
        </div>
        <ReviewDock page={page} />
      </main>
      <OpenDialog page={page} />
    </div>
  );
}
