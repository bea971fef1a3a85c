import { Bookmark, FolderOpen, Info, Plus, ShieldCheck, X } from "lucide-react";

import { locationLabel } from "../format/paths";
import { visibleText } from "../format/visible-text";
import type { PageState } from "../state/use-page-state";
import { versionText } from "../version";
import { viewTable } from "../views/view-table";
import { NameText } from "./name-text";

function SavedLocations({ page }: { page: PageState }) {
  const intent = page.view === "duplicates" ? "duplicates" : "large";
  return (
    <div className="saved-list" tabIndex={0} aria-label="Saved locations">
      {page.saved.length === 0 ? (
        <p>
          Your familiar places,
          <br />
          one scan away.
        </p>
      ) : (
        page.saved.map((path) => (
          <div key={path}>
            <button
              type="button"
              title={visibleText(path)}
              disabled={page.anythingRuns}
              onClick={() => void page.startScan(path, intent)}
            >
              <FolderOpen size={15} />
              <NameText text={locationLabel(path)} />
            </button>
            <button
              type="button"
              aria-label={`Forget ${visibleText(path)}`}
              onClick={() => page.forgetLocation(path)}
            >
              <X size={13} />
            </button>
          </div>
        ))
      )}
    </div>
  );
}

export function Sidebar({ page }: { page: PageState }) {
  return (
    <aside>
      <a
        className="brand"
        href="#"
        onClick={(event) => {
          event.preventDefault();
          page.changeView("overview");
        }}
      >
        <img src="/heathmoor.svg" alt="" />
        <span>Heathmoor</span>
        <span className="brand-dot">.</span>
        <small>BY COPPERWICK</small>
      </a>
      <div className="aside-label">YOUR WORKBENCH</div>
      <nav aria-label="Main navigation">
        {viewTable.map((entry, index) => (
          <button
            type="button"
            key={entry.key}
            className={entry.key === page.view ? "nav-active" : undefined}
            onClick={() => page.changeView(entry.key)}
          >
            <entry.icon size={19} />
            <span>{entry.label}</span>
            <small>{`0${index + 1}`}</small>
          </button>
        ))}
      </nav>
      <div className="saved-head">
        <span className="aside-label">SAVED LOCATIONS</span>
        <Bookmark size={14} />
      </div>
      <SavedLocations page={page} />
      <button
        type="button"
        className="aside-add"
        disabled={page.anythingRuns}
        onClick={() => page.openScanDialog("large")}
      >
        <Plus size={16} />
        {" Choose a location"}
      </button>
      <div className="aside-bottom">
        <div className="privacy-note">
          <ShieldCheck size={20} />
          <p>
            Kept on your computer.
            <small>Your files. Your decisions.</small>
          </p>
        </div>
        <button type="button" onClick={page.openAboutDialog}>
          <Info size={17} />
          {" About & privacy"}
        </button>
        <span className="aside-version">{`Heathmoor ${versionText}`}</span>
      </div>
    </aside>
  );
}
