// Focus rings are for the keyboard. The web view's own guess at
// :focus-visible is not enough for that: WebKitGTK also matches it when a
// dialog closed with a click gives the focus back to its opener, and a
// select keeps focus after a click. So the page notes on the root element
// how the user last acted, data-input "pointer" or "keyboard", and the style
// sheet draws the rings from it.
//
// Both are noted in the capture phase, before any handler can stop the
// event and before the key moves the focus. A shortcut held with Control,
// Alt or Meta moves no focus and leaves the note as it was.
export function trackInputModality(root: HTMLElement, target: Window): () => void {
  const onPointer = () => {
    root.dataset.input = "pointer";
  };
  const onKey = (event: KeyboardEvent) => {
    if (!event.ctrlKey && !event.altKey && !event.metaKey) root.dataset.input = "keyboard";
  };
  target.addEventListener("pointerdown", onPointer, true);
  target.addEventListener("keydown", onKey, true);
  return () => {
    target.removeEventListener("pointerdown", onPointer, true);
    target.removeEventListener("keydown", onKey, true);
    delete root.dataset.input;
  };
}
