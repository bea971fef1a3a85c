// A pager's new page replaces a list that the reader scrolled down: when the
// list's top is above the window, bring it back into view, so reading goes on
// from the first entry of the new page.
export function bringTopIntoView(element: HTMLElement | null) {
  if (element !== null && element.getBoundingClientRect().top < 0) element.scrollIntoView({ block: "start" });
}

// Room kept between a focused control and the dock: a button's keyboard
// ring reaches 7px outside it.
const ringRoom = 12;

// The review dock is fixed over the foot of the window. A web view scrolls
// a control that the keyboard focuses only until it is inside the window, so
// a control can take the focus beneath the dock, out of sight: the page is
// scrolled on until the control stands clear above the dock. Controls in an
// open dialog are above the dock, as are the sidebar's beside it. A control
// pressed with the pointer was in sight; scrolling it then would move it
// from under the pointer before the click ends.
export function keepFocusAbove(dock: HTMLElement): () => void {
  const page = dock.ownerDocument;
  const onFocus = (event: FocusEvent) => {
    const control = event.target;
    if (!(control instanceof Element) || dock.contains(control) || control.closest("dialog") !== null) return;
    if (page.documentElement.dataset.input === "pointer") return;
    const box = control.getBoundingClientRect();
    const cover = dock.getBoundingClientRect();
    const overlap = box.bottom + ringRoom - cover.top;
    if (overlap > 0 && box.right > cover.left && box.left < cover.right) page.defaultView?.scrollBy(0, overlap);
  };
  page.addEventListener("focusin", onFocus);
  return () => page.removeEventListener("focusin", onFocus);
}
