import { ChevronRight, Info, Moon, Sun } from "lucide-react";

import type { PageState } from "../state/use-page-state";
import { viewTable } from "../views/view-table";

export function TopBar({ page }: { page: PageState }) {
  const label = viewTable.find((entry) => entry.key === page.view)?.label;
  const light = page.theme === "light";
  return (
    <header className="topbar">
      <span>
        {"Workbench "}
        <ChevronRight size={14} />
        {" "}
        <strong>{label}</strong>
      </span>
      <div>
        {!page.inShell && <span className="preview-label">SAMPLE PREVIEW</span>}
        <button
          type="button"
          className="icon-button"
          aria-label={light ? "Use dark theme" : "Use light theme"}
          onClick={page.toggleTheme}
        >
          {light ? <Moon size={18} /> : <Sun size={18} />}
        </button>
        <button type="button" className="icon-button" aria-label="About Heathmoor" onClick={page.openAboutDialog}>
          <Info size={18} />
        </button>
      </div>
    </header>
  );
}
