import { X } from "lucide-react";

import type { PageState } from "../state/use-page-state";
import { NameText } from "./name-text";

// The error first, then the message; both may stand at once. Either may
// name a file, in the back end's words or the page's own.
export function Notices({ page }: { page: PageState }) {
  return (
    <>
      {page.error !== "" && (
        <Notice className="notice error" role="alert" text={page.error} dismiss="Dismiss error" onDismiss={page.dismissError} />
      )}
      {page.message !== "" && (
        <Notice className="notice" role="status" text={page.message} dismiss="Dismiss message" onDismiss={page.dismissMessage} />
      )}
    </>
  );
}

function Notice({
  className,
  role,
  text,
  dismiss,
  onDismiss,
}: {
  className: string;
  role: "alert" | "status";
  text: string;
  dismiss: string;
  onDismiss: () => void;
}) {
  return (
    <div className={className} role={role}>
      <span>
        <NameText text={text} />
      </span>
      <button type="button" aria-label={dismiss} onClick={onDismiss}>
        <X size={16} />
      </button>
    </div>
  );
}
