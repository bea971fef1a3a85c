// How the page shows a name, a path or a text that may hold one, so that two
// different names never look the same and no name can pass for another.
//
// Hidden are the characters that would not show as themselves: C0 controls,
// DEL and C1 controls (a newline or a tab would read as a blank), the line
// and paragraph separators, the bidirectional marks, embeddings, overrides
// and isolates (U+061C, U+200E, U+200F, U+202A–U+202E, U+2066–U+2069: an
// override reverses the text after it) and the invisible ones (soft hyphen
// U+00AD, U+180E, U+200B–U+200D, U+2060–U+2064, U+FEFF). The back end
// writes a byte that is no UTF-8 as NUL and \xHH, and an unpaired surrogate
// of a Windows name as NUL and \uDXXX: no path holds a NUL, so that text is
// never a name's own.
//
// Each of them is shown as an escape between ⟨ and ⟩: ⟨\n⟩, ⟨\u202E⟩,
// ⟨\xFF⟩. A name's own text "\xFF" stays as it is, so it never reads like the
// escape; and ⟨ itself is shown as the escape ⟨\u27E8⟩, so that in a plain
// text (a title, an accessible name) every ⟨ begins an escape.

// One piece of a shown name: text that shows as itself, or an escape with
// what it stands for.
export type NamePiece = string | NameEscape;
export interface NameEscape {
  shown: string; // the escape as it reads: "⟨\u200B⟩"
  title: string; // what it stands for: "U+200B zero width space"
}

export interface ShownName {
  pieces: readonly NamePiece[];
  plain: string; // the pieces as one text, for titles and accessible names
}

export const escapeOpen = "\u27E8";
export const escapeClose = "\u27E9";

const hidden =
  /\u0000\\(?:x[0-9A-F]{2}|uD[89A-F][0-9A-F]{2})|[\u0000-\u001F\u007F-\u009F\u00AD\u061C\u180E\u200B-\u200F\u2028-\u202E\u2060-\u2064\u2066-\u2069\u27E8\uFEFF]/g;

const byName: Readonly<Record<string, string>> = { "\t": "\\t", "\n": "\\n", "\r": "\\r" };

const characterNames: Readonly<Record<number, string>> = {
  0x09: "tab",
  0x0a: "line feed",
  0x0d: "carriage return",
  0x7f: "delete",
  0xad: "soft hyphen",
  0x061c: "Arabic letter mark",
  0x180e: "Mongolian vowel separator",
  0x200b: "zero width space",
  0x200c: "zero width non-joiner",
  0x200d: "zero width joiner",
  0x200e: "left-to-right mark",
  0x200f: "right-to-left mark",
  0x2028: "line separator",
  0x2029: "paragraph separator",
  0x202a: "left-to-right embedding",
  0x202b: "right-to-left embedding",
  0x202c: "pop directional formatting",
  0x202d: "left-to-right override",
  0x202e: "right-to-left override",
  0x2060: "word joiner",
  0x2061: "function application",
  0x2062: "invisible times",
  0x2063: "invisible separator",
  0x2064: "invisible plus",
  0x2066: "left-to-right isolate",
  0x2067: "right-to-left isolate",
  0x2068: "first strong isolate",
  0x2069: "pop directional isolate",
  0x27e8: "mathematical left angle bracket",
  0xfeff: "zero width no-break space",
};

const hex4 = (code: number) => code.toString(16).toUpperCase().padStart(4, "0");

function escapeOf(match: string): NameEscape {
  if (match.length > 1) {
    // \xHH or \uDXXX after the back end's NUL
    const code = match.slice(3);
    const title = match[2] === "x" ? `byte ${code}, not valid UTF-8` : `unpaired surrogate U+${code}`;
    return { shown: `${escapeOpen}${match.slice(1)}${escapeClose}`, title };
  }
  const code = match.charCodeAt(0);
  const escape = byName[match] ?? `\\u${hex4(code)}`;
  return {
    shown: `${escapeOpen}${escape}${escapeClose}`,
    title: `U+${hex4(code)} ${characterNames[code] ?? "control character"}`,
  };
}

// Any character that begins an escape: most names hold none.
const hiddenStart = /[\u0000-\u001F\u007F-\u009F\u00AD\u061C\u180E\u200B-\u200F\u2028-\u202E\u2060-\u2064\u2066-\u2069\u27E8\uFEFF]/;

function shownNameOf(text: string): ShownName {
  if (!hiddenStart.test(text)) return { pieces: [text], plain: text };
  const pieces: NamePiece[] = [];
  let plain = "";
  let from = 0;
  for (const match of text.matchAll(hidden)) {
    if (match.index > from) pieces.push(text.slice(from, match.index));
    const escape = escapeOf(match[0]);
    pieces.push(escape);
    plain += text.slice(from, match.index) + escape.shown;
    from = match.index + match[0].length;
  }
  if (from < text.length) pieces.push(text.slice(from));
  return { pieces, plain: plain + text.slice(from) };
}

// Each text is taken apart once: lists draw the same names at every render
// and poll. The bound keeps a long session from holding every name it met.
const cache = new Map<string, ShownName>();
const cacheLimit = 20_000;

export function shownName(text: string): ShownName {
  let shown = cache.get(text);
  if (shown === undefined) {
    if (cache.size >= cacheLimit) cache.clear();
    shown = shownNameOf(text);
    cache.set(text, shown);
  }
  return shown;
}

// The shown name as one text: ⟨\u202E⟩ where the name holds U+202E.
export function visibleText(text: string): string {
  return shownName(text).plain;
}
