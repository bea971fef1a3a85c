import { describe, expect, it } from "vitest";

import { formatBytes } from "./bytes";
import { fileWord, formatCount } from "./counts";
import { formatDate } from "./dates";
import { formatElapsed } from "./elapsed";
import { isInsideFolder, locationLabel } from "./paths";
import { visibleText } from "./visible-text";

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
  it.each([
    ["plain café 日本 🎉", "plain café 日本 🎉"],
    ["a\nb\tc\rd", "a\\nb\\tc\\rd"],
    ["nul\u0000 esc\u001B del\u007F", "nul\\u0000 esc\\u001B del\\u007F"],
    ["c1\u0080\u009F", "c1\\u0080\\u009F"], // never \x80: that is a byte the back end could not read as UTF-8
    ["\u202Aembed\u202E\u2066isolate\u2069", "\\u202Aembed\\u202E\\u2066isolate\\u2069"],
    ["marks\u061C\u200E\u200F", "marks\\u061C\\u200E\\u200F"],
    ["zero\u200B\u200C\u200D\u2060\uFEFF", "zero\\u200B\\u200C\\u200D\\u2060\\uFEFF"],
    ["soft\u00ADhyphen", "soft\\u00ADhyphen"],
    ["\\xFF stays as the back end wrote it", "\\xFF stays as the back end wrote it"],
  ])("%j shows as %j", (text, shown) => {
    expect(visibleText(text)).toBe(shown);
  });
});
