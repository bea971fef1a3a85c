// The built page in a real browser, as the browser preview (no shell bridge),
// under the program's content security policy: the computed styles that
// carry the design, the policy's refusals, and screenshots for a person.
//
//   node browser-tests/design.browser-test.mjs
//
// HEATHMOOR_DIST_DIR names the build (default ../dist), HEATHMOOR_BROWSER_OUTPUT
// the folder for the screenshots (default ../build/browser-test-output).
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import { launchChromium } from "./chromium.mjs";
import { serveDist } from "./static-server.mjs";

const uiDir = dirname(dirname(fileURLToPath(import.meta.url)));
const distDir = resolve(process.env.HEATHMOOR_DIST_DIR ?? join(uiDir, "..", "dist"));
const outputDir = resolve(process.env.HEATHMOOR_BROWSER_OUTPUT ?? join(uiDir, "..", "build", "browser-test-output"));

const windowSize = { width: 1440, height: 920 };

let server;
let browser;

before(async () => {
  await mkdir(outputDir, { recursive: true });
  server = await serveDist(distDir);
  browser = await launchChromium(windowSize);
  // Every load starts without stored preferences, and records each policy
  // violation the page meets. Init scripts are injected by the browser, so
  // the policy does not apply to them.
  await browser.context.addInitScript(() => {
    localStorage.clear();
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (event) => {
      window.__violations.push(event.violatedDirective + " " + event.blockedURI);
    });
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
  console.log(`Screenshots of the page are in ${outputDir}`);
});

async function openPage(viewport = windowSize) {
  const page = await browser.context.newPage();
  await page.setViewportSize(viewport);
  await page.goto(server.origin + "/");
  await page.locator("aside").waitFor();
  await page.evaluate(() => document.fonts.ready);
  return page;
}

// Taken once the buttons' colour transitions (after a theme switch) have run.
async function screenshot(page, name) {
  await page.waitForFunction(() =>
    document.getAnimations().every((animation) => !(animation instanceof CSSTransition)),
  );
  await page.screenshot({ path: join(outputDir, name) });
}

const style = (page, selector, property) =>
  page.$eval(selector, (element, name) => getComputedStyle(element).getPropertyValue(name).trim(), property);

test("the page loads under the policy, refusing only the inlined font subset", async () => {
  const page = await openPage();
  assert.ok(await page.locator(".app main").isVisible(), "the bundle rendered the page");
  // The build writes Manrope's small Cyrillic Extended subset into the style
  // sheet as a data URL; font-src admits only the page's own files, so that
  // face is refused (Chromium asks for data URLs at once, whether or not the
  // page uses those characters) and such text is drawn in the fallback face.
  const violations = await page.evaluate(() => window.__violations);
  assert.ok(violations.every((text) => text === "font-src data"), violations.join("\n"));
  await screenshot(page, "overview-light-1440.png");
  await page.close();
});

test("the policy refuses an inline script and a fetch to another origin", async () => {
  const page = await openPage();
  const otherOrigin = `http://localhost:${server.port}/`;
  // The other origin is this same server, so only the policy can refuse it.
  assert.equal((await fetch(otherOrigin)).status, 200);
  const result = await page.evaluate(async (url) => {
    const script = document.createElement("script");
    script.textContent = "window.__inlineRan = true;";
    document.head.append(script);
    const attempt = (target) => fetch(target).then(() => "answered", () => "refused");
    return {
      inlineRan: window.__inlineRan === true,
      otherOrigin: await attempt(url),
      ownOrigin: await attempt("/index.html"),
    };
  }, otherOrigin);
  assert.deepEqual(result, { inlineRan: false, otherOrigin: "refused", ownOrigin: "refused" });
  await page.waitForFunction(() => window.__violations.length >= 3);
  const violations = await page.evaluate(() => window.__violations);
  assert.ok(violations.some((text) => text.startsWith("script-src-elem inline")), violations.join("\n"));
  assert.ok(violations.some((text) => text === "connect-src " + otherOrigin), violations.join("\n"));
  await page.close();
});

test("the sidebar, the review dock and the heading follow the breakpoints", async () => {
  const page = await openPage();
  const cases = [
    { width: 1440, sidebar: 236, heading: 53.28 },
    { width: 1101, sidebar: 236, heading: 40.737 },
    { width: 1100, sidebar: 205, heading: 39 },
    { width: 1000, sidebar: 205, heading: 39 },
    { width: 851, sidebar: 205, heading: 39 },
    { width: 850, sidebar: 180, heading: 39 },
  ];
  for (const { width, sidebar, heading } of cases) {
    await page.setViewportSize({ width, height: windowSize.height });
    const measured = await page.evaluate(() => ({
      sidebar: document.querySelector("aside").getBoundingClientRect().width,
      dockLeft: document.querySelector(".review-dock").getBoundingClientRect().left,
      heading: parseFloat(getComputedStyle(document.querySelector(".page-heading h1")).fontSize),
    }));
    assert.equal(measured.sidebar, sidebar, `sidebar at ${width}px`);
    assert.equal(measured.dockLeft, sidebar, `review dock's left edge at ${width}px`);
    assert.ok(Math.abs(measured.heading - heading) < 0.01, `heading ${measured.heading}px at ${width}px`);
    if (width === 1100 || width === 850) await screenshot(page, `overview-light-${width}.png`);
  }
  await page.close();
});

const tokens = {
  "--bg": ["#f5f4ed", "#15241c"],
  "--panel": ["#fffef9", "#1d3024"],
  "--raised": ["#eaece2", "#273e2d"],
  "--line": ["#daddce", "#3b5140"],
  "--ink": ["#25392d", "#e1e9d6"],
  "--muted": ["#606d5e", "#aab9a0"],
  "--accent": ["#244e38", "#c1dca3"],
  "--on-accent": ["#fffef5", "#203322"],
  "--soft": ["#e7eddf", "#2e4430"],
  "--orange": ["#a85727", "#e7b182"],
  "--shadow": ["0 18px 70px #14302022", "0 18px 70px #0005"],
};

test("the theme button switches every token, the sidebar and the drawing at once", async () => {
  const page = await openPage();
  const readTheme = () =>
    page.evaluate((names) => {
      const root = getComputedStyle(document.documentElement);
      return {
        tokens: Object.fromEntries(names.map((name) => [name, root.getPropertyValue(name).trim()])),
        page: [root.color, root.backgroundColor],
        sidebar: getComputedStyle(document.querySelector("aside")).backgroundColor,
        garden: getComputedStyle(document.querySelector(".garden")).backgroundColor,
        gardenCaption: getComputedStyle(document.querySelector(".garden-caption strong")).color,
      };
    }, Object.keys(tokens));
  const expected = (index) => Object.fromEntries(Object.entries(tokens).map(([name, values]) => [name, values[index]]));

  const light = await readTheme();
  assert.deepEqual(light.tokens, expected(0));
  assert.deepEqual(light.page, ["rgb(37, 57, 45)", "rgb(245, 244, 237)"]);
  assert.equal(light.sidebar, "rgb(24, 59, 43)");
  assert.equal(light.garden, "rgb(227, 233, 216)");

  await page.getByRole("button", { name: "Use dark theme" }).click();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
  const dark = await readTheme();
  assert.deepEqual(dark.tokens, expected(1));
  assert.deepEqual(dark.page, ["rgb(225, 233, 214)", "rgb(21, 36, 28)"]);
  assert.equal(dark.sidebar, "rgb(16, 37, 27)");
  assert.equal(dark.garden, "rgb(219, 227, 206)", "the drawing panel stays light");
  assert.equal(dark.gardenCaption, light.gardenCaption, "its dark green text stays");
  await page.mouse.move(0, 0);
  await screenshot(page, "overview-dark-1440.png");
  await page.close();
});

// The outline an element is drawn with: style, width, colour and offset.
const outline = (element) => {
  const computed = getComputedStyle(element);
  return [computed.outlineStyle, computed.outlineWidth, computed.outlineColor, computed.outlineOffset].join(" ");
};
const buttonRing = "solid 3px rgb(212, 129, 72) 4px";
const fieldRing = "solid 2px rgb(104, 143, 89) 2px";

test("focus rings: buttons from the keyboard only, text fields always, never the search field", async () => {
  const page = await openPage();
  const ring = (selector) => page.$eval(selector, outline);
  const nav = page.getByRole("navigation", { name: "Main navigation" });

  await nav.getByRole("button", { name: /Cleanup/ }).click();
  assert.match(await ring(":focus"), /^none /, "a clicked button shows no ring");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.tagName), "BUTTON");
  assert.equal(await ring(":focus"), buttonRing);

  await nav.getByRole("button", { name: /Large files/ }).click();
  await page.locator(".search input").click();
  assert.match(await ring(".search input"), /^none /);
  await page.keyboard.press("Tab");
  assert.equal(await ring(".filters select:focus"), fieldRing, "a filter reached with Tab");
  // A filter chosen with the mouse keeps the focus, without a ring.
  const type = page.getByRole("combobox", { name: "File type" });
  await type.click();
  await type.selectOption("zip");
  assert.match(await ring(".filters select:focus"), /^none /, "a filter chosen with the mouse");

  await page.getByRole("button", { name: "Choose a location" }).click();
  await page.locator("#scan-path:focus").waitFor();
  assert.equal(await ring("#scan-path"), fieldRing);
  await page.close();
});

test("a dialog closed with the mouse gives the focus back to its opener without a ring, with the keyboard with one", async () => {
  const page = await openPage();
  // A file in the review, so that the dock's button opens its dialog.
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: /Large files/ }).click();
  await page.locator(".file-row input[type=checkbox]:enabled").first().click();
  const dialogs = [
    ["About Heathmoor", "Close dialog"],
    ["Choose a location", "Cancel"],
    ["Review cleanup", "Keep reviewing"],
  ];
  for (const [name, closer] of dialogs) {
    const opener = page.getByRole("button", { name });
    const closeButton = page.locator("dialog[open]").getByRole("button", { name: closer });
    const openerFocus = async () => [await opener.evaluate((element) => element === document.activeElement),
      await opener.evaluate(outline)];
    await opener.click();
    await closeButton.click();
    await page.locator("dialog").waitFor({ state: "detached" });
    const [focusedByMouse, ringByMouse] = await openerFocus();
    assert.ok(focusedByMouse, `${closer} with the mouse gives the focus back to ${name}`);
    assert.match(ringByMouse, /^none /, `${name} after ${closer} with the mouse`);

    await opener.focus();
    await page.keyboard.press("Enter");
    await closeButton.focus();
    await page.keyboard.press("Enter");
    await page.locator("dialog").waitFor({ state: "detached" });
    assert.deepEqual(await openerFocus(), [true, buttonRing], `${name} after ${closer} with the keyboard`);
  }
  await page.close();
});

test("the keyboard's focus in Large files stays in sight above the review dock", async () => {
  const page = await openPage({ width: 1440, height: 620 });
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: /Large files/ }).click();
  await page.locator(".search input").click();
  const hidden = [];
  let steps = 0;
  for (;;) {
    await page.keyboard.press("Tab");
    const focus = await page.evaluate(() => {
      const element = document.activeElement;
      return {
        inWorkspace: element.closest(".workspace") !== null,
        name: element.getAttribute("aria-label") ?? element.textContent,
        bottom: element.getBoundingClientRect().bottom,
        dockTop: document.querySelector(".review-dock").getBoundingClientRect().top,
      };
    });
    if (!focus.inWorkspace) break;
    steps += 1;
    if (focus.bottom > focus.dockTop) hidden.push(`${focus.name}: bottom ${focus.bottom}px, dock's top ${focus.dockTop}px`);
  }
  assert.ok(steps >= 12, `${steps} controls in the list`);
  assert.deepEqual(hidden, [], "focused controls under the dock");
  await page.close();
});

test("reduced motion stops the spinner, the sweeping bars, the pulse and the transitions", async () => {
  const page = await openPage();
  // The preview opens on a finished comparison, so nothing moves yet: add the
  // moving parts as the activity card, the file panel and the strip mark them up.
  await page.$eval(".workspace", (workspace) =>
    workspace.insertAdjacentHTML(
      "beforeend",
      `<div id="motion">
        <svg class="spinner"></svg>
        <div class="activity-track indeterminate"><span></span></div>
        <div class="activity-track"><span style="width: 40%"></span></div>
        <div class="results-loading"><span class="results-loading-line"></span></div>
        <span class="scan-state running"><span></span></span>
      </div>`,
    ),
  );
  const motion = () =>
    page.evaluate(() => {
      const running = (selector) =>
        document
          .querySelector(selector)
          .getAnimations()
          .map((animation) => animation.animationName);
      return {
        spinner: running("#motion .spinner"),
        sweep: running("#motion .indeterminate span"),
        line: running("#motion .results-loading-line"),
        dot: running("#motion .scan-state span"),
        bar: getComputedStyle(document.querySelector("#motion .activity-track:not(.indeterminate) span"))
          .transitionDuration,
        button: getComputedStyle(document.querySelector(".page-heading .primary")).transitionDuration,
      };
    });

  assert.deepEqual(await motion(), {
    spinner: ["activity-spin"],
    sweep: ["activity-sweep"],
    line: ["activity-sweep"],
    dot: ["pulse"],
    bar: "0.2s",
    button: "0.18s, 0.18s, 0.18s",
  });
  await page.emulateMedia({ reducedMotion: "reduce" });
  assert.deepEqual(await motion(), { spinner: [], sweep: [], line: [], dot: [], bar: "0s", button: "0s" });
  await page.close();
});

test("text is drawn in Manrope Variable (Cyrillic Extended in a system face), captions and figures in DM Mono", async () => {
  const page = await openPage();
  const cdp = await browser.context.newCDPSession(page);
  await cdp.send("DOM.enable");
  await cdp.send("CSS.enable");
  const { root } = await cdp.send("DOM.getDocument", { depth: -1 });
  // The faces the browser really drew the element's own text with.
  const usedFonts = async (selector) => {
    const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
    const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
    return fonts.map((font) => `${font.familyName}${font.isCustomFont ? "" : " (system)"}`);
  };
  // Names from the user's disk can hold any script: Cyrillic has a subset
  // file, Cyrillic Extended only the refused data URL, so it falls back.
  await page.$eval(".page-heading p", (paragraph) =>
    paragraph.insertAdjacentHTML("afterend", '<p id="cyrillic">Жук</p><p id="cyrillic-ext">ѠѡѢ</p>'),
  );
  await page.evaluate(() => document.fonts.ready);
  assert.deepEqual(await usedFonts("#cyrillic-ext").then((fonts) => fonts.map((font) => font.endsWith("(system)"))),
    [true], "Cyrillic Extended is drawn in a system face");
  const cases = [
    ["#cyrillic", "Manrope"],
    [".page-heading h1", "Manrope"],
    [".page-heading h1 + p", "Manrope"],
    ["nav button span", "Manrope"],
    [".eyebrow", "DM Mono"],
    [".aside-version", "DM Mono"],
    [".activity-time", "DM Mono"],
  ];
  for (const [selector, family] of cases) {
    const fonts = await usedFonts(selector);
    assert.ok(fonts.length > 0 && fonts.every((font) => font.startsWith(family) && !font.endsWith("(system)")),
      `${selector}: ${fonts.join(", ")}`);
  }
  assert.equal(await style(page, ".eyebrow", "font-weight"), "400");
  await page.close();
});

test("the duplicates view of the sample comparison", async () => {
  const page = await openPage();
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: /Duplicates/ }).click();
  await page.locator(".duplicate-group").first().waitFor();
  assert.equal(await style(page, ".duplicate-row.keeper", "background-color"), "rgb(231, 237, 223)");
  await page.mouse.move(0, 0);
  await screenshot(page, "duplicates-light-1440.png");
  await page.close();
});

// The page with twelve saved locations, the most it keeps.
async function openWithSavedLocations(viewport) {
  const page = await browser.context.newPage();
  await page.setViewportSize(viewport);
  // After the context's script, which empties the storage.
  await page.addInitScript(() => {
    const saved = Array.from({ length: 12 }, (_, index) => `/home/you/Projects/location-${index}/with/a/long/path`);
    localStorage.setItem("hm-saved", JSON.stringify(saved));
  });
  await page.goto(server.origin + "/");
  await page.locator(".saved-list button").first().waitFor();
  await page.evaluate(() => document.fonts.ready);
  return page;
}

test("the sidebar and the saved locations scroll only up and down, clear of the Forget buttons", async () => {
  const page = await openWithSavedLocations({ width: 1440, height: 620 });
  const aside = await page.$eval("aside", (element) => [element.scrollWidth, element.clientWidth]);
  assert.equal(aside[0], aside[1], "the sidebar has nothing to scroll sideways");
  const room = await page.$eval(".saved-list", (list) => {
    const inner = list.getBoundingClientRect().left + list.clientLeft + list.clientWidth;
    const forget = list.querySelector("div > button:last-child").getBoundingClientRect().right;
    return { overflows: list.scrollHeight > list.clientHeight, gap: inner - forget };
  });
  assert.ok(room.overflows, "the list scrolls");
  // An overlay scroll bar (GTK's) is drawn over the last 8px of the list.
  assert.ok(room.gap >= 8, `${room.gap}px between the Forget buttons and the scroll bar`);
  await screenshot(page, "saved-locations-light-620.png");
  await page.close();
});

test("at the smallest window several saved locations show, the sidebar fits, and a focus ring is never cut", async () => {
  const page = await openWithSavedLocations({ width: 880, height: 640 });
  const layout = await page.evaluate(() => {
    const aside = document.querySelector("aside");
    const list = document.querySelector(".saved-list").getBoundingClientRect();
    const shown = [...document.querySelectorAll(".saved-list > div")].filter((entry) => {
      const box = entry.getBoundingClientRect();
      return box.top >= list.top && box.bottom <= list.bottom;
    });
    return { asideScrolls: aside.scrollHeight > aside.clientHeight, shown: shown.length };
  });
  assert.equal(layout.asideScrolls, false, "the sidebar has nothing to scroll");
  assert.ok(layout.shown >= 4, `${layout.shown} saved locations shown whole`);
  // The ring of every entry, from the first to the last, reached by the
  // keyboard; each scrolls into view with its ring inside the list's box.
  await page.locator(".saved-list").focus();
  const cut = [];
  for (let index = 0; index < 24; index++) {
    await page.keyboard.press("Tab");
    const ring = await page.evaluate(() => {
      const focused = document.activeElement;
      const list = document.querySelector(".saved-list");
      if (!list.contains(focused)) return null;
      const style = getComputedStyle(focused);
      const reach = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
      const box = focused.getBoundingClientRect();
      const clip = list.getBoundingClientRect();
      const inside =
        box.left - reach >= clip.left + list.clientLeft &&
        box.right + reach <= clip.left + list.clientLeft + list.clientWidth &&
        box.top - reach >= clip.top + list.clientTop &&
        box.bottom + reach <= clip.top + list.clientTop + list.clientHeight;
      return { label: `${focused.getAttribute("aria-label") ?? focused.textContent} at ${list.scrollTop}`, inside, reach };
    });
    if (ring === null) break;
    assert.ok(ring.reach > 0, "the focused entry shows a ring");
    if (!ring.inside) cut.push(ring.label);
    if (index === 4) await screenshot(page, "saved-locations-light-880x640.png");
  }
  assert.deepEqual(cut, [], "rings cut by the list's edges");
  await page.close();
});

test("native controls follow the theme; a dialog opened with the mouse shows no ring", async () => {
  const page = await openPage();
  await page.getByRole("button", { name: "Use dark theme" }).click();
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: /Large files/ }).click();
  await page.locator(".file-row input[type=checkbox]").first().waitFor();
  assert.equal(await style(page, ".file-row input[type=checkbox]", "color-scheme"), "dark");
  await screenshot(page, "large-dark-1440.png");
  await page.getByRole("button", { name: "About Heathmoor" }).click();
  await page.locator("dialog[open]").waitFor();
  const focused = await page.evaluate(() => {
    const element = document.activeElement;
    return [element.tagName, getComputedStyle(element).outlineStyle];
  });
  assert.deepEqual(focused, ["DIALOG", "none"], "the dialog itself takes the focus, without a ring");
  const gaps = await page.$$eval("dialog p", (paragraphs) =>
    paragraphs.slice(1).map((paragraph, index) => {
      const above = paragraphs[index].getBoundingClientRect().bottom;
      return paragraph.getBoundingClientRect().top - above;
    }),
  );
  assert.ok(gaps.every((gap) => gap >= 8), `the paragraphs stand apart: ${gaps.join(", ")}`);
  await screenshot(page, "about-dark-1440.png");
  await page.keyboard.press("Tab");
  assert.equal(await style(page, ":focus", "outline-style"), "solid", "Tab brings the ring back");
  await page.close();
});
