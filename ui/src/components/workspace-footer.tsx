import { platformTexts } from "../client/platform-texts";
import type { PageState } from "../state/use-page-state";

export function WorkspaceFooter({ page }: { page: PageState }) {
  return (
    <footer className="workspace-footer">
      <span>
        <span className="online-dot" />
        {page.inShell ? platformTexts.localApp : "Sample preview \u00b7 no real files accessed"}
      </span>
      <span>Made with care. By Copperwick.</span>
    </footer>
  );
}
