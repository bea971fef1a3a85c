// A pager's new page replaces a list that the reader scrolled down: when the
// list's top is above the window, bring it back into view, so reading goes on
// from the first entry of the new page.
export function bringTopIntoView(element: HTMLElement | null) {
  if (element !== null && element.getBoundingClientRect().top < 0) element.scrollIntoView({ block: "start" });
}
