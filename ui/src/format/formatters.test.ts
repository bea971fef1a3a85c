import { describe, expect, it } from "vitest";

import { formatBytes } from "./bytes";
import { fileWord, formatCount } from "./counts";
import { formatDate } from "./dates";
import { formatElapsed } from "./elapsed";
import { isInsideFolder, locationLabel } from "./paths";
import { shownName, visibleText } from "./visible-text";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KiB"],
    [102_349, "100.0 KiB"], // 99.95 KiB: the one-decimal test comes before rounding
    [1_048_575, "1024 KiB"],
    [1_048_576, "1.0 MiB"],
    [87_000_000, "83.0 MiB"],
    [104_857_600, "100 MiB"],
    [10_438_400_000, "9.7 GiB"],
    [1_099_511_627_776, "1024 GiB"], // no unit beyond GiB
    [1280, "1.3 KiB"], // exactly 1.25: a tie rounds up
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("formatElapsed", () => {
  it.each([
    [0, "0s"],
    [999, "0s"],
    [59_999, "59s"],
    [60_000, "1m 0s"],
    [61_500, "1m 1s"],
    [3_661_000, "61m 1s"],
  ])("%d ms reads %s", (ms, text) => {
    expect(formatElapsed(ms)).toBe(text);
  });
});

describe("formatDate", () => {
  it("reads Unknown for 0 and a date without the time of day otherwise", () => {
    expect(formatDate(0)).toBe("Unknown");
    const noon = Date.UTC(2024, 4, 17, 12, 0, 0);
    const text = formatDate(noon * 1_000_000);
    expect(text).toBe(new Date(noon).toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" }));
    expect(text).toMatch(/2024/);
    expect(text).not.toMatch(/12:00|:/);
  });
});

describe("counts", () => {
  it("groups digits in the default locale and switches only file/files", () => {
    expect(formatCount(1_234_567)).toBe((1_234_567).toLocaleString());
    expect([0, 1, 2].map(fileWord)).toEqual(["files", "file", "files"]);
  });
});

describe("isInsideFolder", () => {
  it.each([
    ["d:/photos/2024/a.jpg", "D:\\Photos\\", true],
    ["D:\\Photos", "D:\\Photos", false],
    ["D:\\Photos2\\a.jpg", "D:\\Photos", false],
    ["D:\\anything\\at\\all", "D:\\", true],
    ["\\\\server\\share\\a", "\\\\", true],
    ["/home/me/Pictures/a.png", "/home/me", true],
    ["/home/me2/a.png", "/home/me", false],
    ["/etc/hosts", "/", true],
  ])("%s inside %s: %s", (path, folder, inside) => {
    expect(isInsideFolder(path, folder)).toBe(inside);
  });
});

describe("locationLabel", () => {
  it.each([
    ["D:\\", "D:"],
    ["D:\\Photos\\", "Photos"],
    ["\\\\server\\share\\Music", "Music"],
    ["/home/me/Downloads", "Downloads"],
    ["/", "/"],
  ])("%s reads %s", (path, label) => {
    expect(locationLabel(path)).toBe(label);
  });
});

describe("visibleText", () => {
  const e = (escape: string) => `\u27E8${escape}\u27E9`;
  // Each kind of escape beside a name whose own text reads the same: the two
  // never show alike.
  it.each([
    ["zero width", "re\u200Bport.txt", `re${e("\\u200B")}port.txt`, "re\\u200Bport.txt"],
    ["bidi override", "rlo-\u202Egnp.exe", `rlo-${e("\\u202E")}gnp.exe`, "rlo-\\u202Egnp.exe"],
    ["bidi marks and isolates", "m\u061C\u200E\u2066i", `m${e("\\u061C")}${e("\\u200E")}${e("\\u2066")}i`, "m\\u061C"],
    ["control characters", "bell\u0007\u0085\u007F", `bell${e("\\u0007")}${e("\\u0085")}${e("\\u007F")}`, "bell\\u0007"],
    ["newline, tab, return", "a\nb\tc\rd", `a${e("\\n")}b${e("\\t")}c${e("\\r")}d`, "a\\nb"],
    ["line separator, soft hyphen", "l\u2028s\u00AD", `l${e("\\u2028")}s${e("\\u00AD")}`, "l\\u2028s"],
    ["byte the back end marked", "bad\u0000\\xFF.bin", `bad${e("\\xFF")}.bin`, "bad\\xFF.bin"],
    ["unpaired surrogate the back end marked", "C:\\a\u0000\\uD800", `C:\\a${e("\\uD800")}`, "C:\\a\\uD800"],
    ["the escape's own bracket", e("\\n"), `${e("\\u27E8")}\\n\u27E9`, "\u27E9"],
    ["a NUL that marks nothing", "nul\u0000\\x1", `nul${e("\\u0000")}\\x1`, "nul\\u0000"],
  ])("%s: %j shows as %j, apart from the typed %j", (_, text, shown, typed) => {
    expect(visibleText(text)).toBe(shown);
    expect(visibleText(typed)).toBe(typed);
    expect(visibleText(typed)).not.toBe(visibleText(text));
  });

  it("keeps text that shows as itself, Windows backslashes and all", () => {
    for (const text of ["plain café 日本 🎉", "D:\\Studio\\Field notes.pdf", "\u27E9 closes nothing"]) {
      expect(shownName(text).pieces).toEqual([text]);
    }
  });

  it("says what each escape stands for", () => {
    expect(shownName("a\u202Eb\u0000\\xFF\u0000\\uDC80\u0007").pieces).toEqual([
      "a",
      { shown: "\u27E8\\u202E\u27E9", title: "U+202E right-to-left override" },
      "b",
      { shown: "\u27E8\\xFF\u27E9", title: "byte FF, not valid UTF-8" },
      { shown: "\u27E8\\uDC80\u27E9", title: "unpaired surrogate U+DC80" },
      { shown: "\u27E8\\u0007\u27E9", title: "U+0007 control character" },
    ]);
  });

  it("takes each text apart once", () => {
    const text = `row \u200B${Math.random()}`;
    expect(shownName(text)).toBe(shownName(text));
  });
});
