import { X } from "lucide-react";

import type { PageState } from "../state/use-page-state";

// The error first, then the message; both may stand at once.
export function Notices({ page }: { page: PageState }) {
  return (
    <>
      {page.error !== "" && (
        <div className="notice error" role="alert">
          <span>{page.error}</span>
          <button type="button" aria-label="Dismiss error" onClick={page.dismissError}>
            <X size={16} />
          </button>
        </div>
      )}
      {page.message !== "" && (
        <div className="notice" role="status">
          <span>{page.message}</span>
          <button type="button" aria-label="Dismiss message" onClick={page.dismissMessage}>
            <X size={16} />
          </button>
        </div>
      )}
    </>
  );
}
