import { memo } from "react";

import { shownName, visibleText } from "../format/visible-text";

// A name, a path or a text that holds one, with each escape drawn as a
// marked piece of its own that says what it stands for. Its text is the
// shown name's plain form, so a title or an accessible name made with
// visibleText reads the same.
export const NameText = memo(function NameText({ text }: { text: string }) {
  const { pieces } = shownName(text);
  return pieces.map((piece, index) =>
    typeof piece === "string" ? (
      piece
    ) : (
      <span key={index} className="name-escape" title={piece.title}>
        {piece.shown}
      </span>
    ),
  );
});

// An item's name over its path, as the lists and the review dialog show it.
export function NameAndPath({ item }: { item: { name: string; path: string } }) {
  return (
    <>
      <strong>
        <NameText text={item.name} />
      </strong>
      <small title={visibleText(item.path)}>
        <NameText text={item.path} />
      </small>
    </>
  );
}
