import { X } from "lucide-react";
import { useLayoutEffect, useRef, type ReactNode } from "react";

interface ModalProps {
  title: string;
  onClose: () => void;
  locked?: boolean;
  children: ReactNode;
}

// The one frame of every dialog: a native dialog shown as a modal for as
// long as the frame exists. It never closes by itself: Escape is turned into
// the close action (ignored while locked), and a backdrop click does nothing.
export function Modal({ title, onClose, locked = false, children }: ModalProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const removing = useRef(false);
  const latest = useRef({ locked, onClose });
  latest.current = { locked, onClose };

  // A layout effect, so that its cleanup closes the dialog while it is still
  // in the page: closing then gives the focus back to the control that
  // opened it, as a keyboard user needs. A passive effect's cleanup runs
  // after the element is gone, and the focus would be left on the body.
  useLayoutEffect(() => {
    const element = dialog.current;
    if (element === null) return;
    removing.current = false;
    // Without a field marked to take the focus, showModal would focus the
    // first button, and a web view may show its keyboard ring even when the
    // dialog was opened with the mouse: the dialog itself takes the focus.
    if (!element.open) element.showModal();
    if (element.querySelector("[autofocus]") === null) element.focus();
    return () => {
      removing.current = true;
      if (element.open) element.close();
    };
  }, []);

  // A web view may close a modal dialog without a cancelable cancel event
  // (a second Escape with no user activation in between). The page's state
  // still says the dialog is open, so put it back, or close it for real.
  // The close event comes as a queued task: one from a close() that was
  // followed by showModal again (StrictMode's second effect run) finds the
  // element open and is ignored.
  function reopenOrClose() {
    const element = dialog.current;
    if (removing.current || element === null || element.open) return;
    if (latest.current.locked) element.showModal();
    else latest.current.onClose();
  }

  return (
    <dialog
      ref={dialog}
      aria-labelledby="modal-title"
      tabIndex={-1}
      onCancel={(event) => {
        event.preventDefault();
        if (!locked) onClose();
      }}
      onClose={reopenOrClose}
    >
      <div className="modal-head">
        <h2 id="modal-title">{title}</h2>
        <button type="button" className="icon-button" aria-label="Close dialog" disabled={locked} onClick={onClose}>
          <X size={21} />
        </button>
      </div>
      {children}
    </dialog>
  );
}

// React moves the focus itself for autoFocus and leaves the attribute out,
// but showModal looks for the attribute to pick the field that takes focus.
export function markAutofocus(element: HTMLElement | null) {
  element?.setAttribute("autofocus", "");
}
