// Characters a file name may hold that would not show as themselves: C0
// controls, DEL and C1 controls (a newline or a tab would read as a space),
// the bidirectional marks, embeddings, overrides and isolates (U+061C,
// U+200E, U+200F, U+202A–U+202E, U+2066–U+2069: an override reverses the
// text after it) and the invisible ones (soft hyphen U+00AD, U+180E,
// U+200B–U+200D, U+2060–U+2064, U+FEFF). Without them shown, two different
// names could look the same.
const hiddenCharacters =
  /[\u0000-\u001F\u007F-\u009F\u00AD\u061C\u180E\u200B-\u200F\u202A-\u202E\u2060-\u2064\u2066-\u2069\uFEFF]/g;

const namedEscapes: Readonly<Record<string, string>> = { "\t": "\\t", "\n": "\\n", "\r": "\\r" };

// A name or path as the page shows it: each hidden character as an escape,
// \n, \t and \r by name and the others as \u and four upper-case hex digits
// (\u202E). The back end writes a byte that is not UTF-8 as \xHH, 80 and
// above; a C1 control is written \u0085, so the two never look alike.
export function visibleText(text: string): string {
  return text.replace(
    hiddenCharacters,
    (character) =>
      namedEscapes[character] ?? `\\u${character.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0")}`,
  );
}
