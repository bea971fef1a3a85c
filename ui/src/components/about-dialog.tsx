import { platformTexts } from "../client/platform-texts";
import type { PageState } from "../state/use-page-state";
import { versionText } from "../version";
import { Modal } from "./modal";

export function AboutDialog({ page }: { page: PageState }) {
  return (
    <Modal title="A little care, by design." onClose={page.closeDialog}>
      <div className="about-brand">
        <img src="/heathmoor.svg" alt="" />
        <div>
          <h3>Heathmoor</h3>
          <p>{`${versionText} \u00b7 By Copperwick`}</p>
        </div>
      </div>
      <p>
        Cleanup, exact duplicates, and large-file review. Free to use, with no account, analytics, or background
        cleanup.
      </p>
      <h3>Your files stay here</h3>
      <p>
        Metadata scanning and duplicate content comparison happen locally. Saved locations, protected folders,
        preferences, and cleanup counts stay in this app’s local storage. Remove saved locations or clear history
        whenever you choose.
      </p>
      <h3>What this beta handles</h3>
      <p>
        One local folder or drive at a time. Supported temp/cache folders, exact duplicates, large and old files. Links
        and offline placeholders are skipped. Browser cookies, history, sessions, registry cleaning, and permanent
        deletion are outside this release.
      </p>
      <p>{platformTexts.aboutRecycling}</p>
    </Modal>
  );
}
