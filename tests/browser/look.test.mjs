// How the start page looks: computed styles and layout of its parts, and a screenshot of every screen
// state for a person to look at.
import assert from "node:assert/strict";
import { join } from "node:path";
import { describe, test } from "node:test";
import {
  COMPANY, openStartPage, probeServer, screenshotDir, settleDown, state, until, useBrowser, WINDOW,
} from "./harness.mjs";

useBrowser();

const TEXT = "rgb(209, 210, 211)";
const BRIGHT = "rgb(230, 231, 232)";
const MUTED = "rgb(154, 155, 158)";
const EDGE = "rgb(59, 63, 69)";
const FIELD = "rgb(35, 39, 44)";
const FLAME = "rgb(240, 82, 61)";

const box = (padding, radius) => ({
  paddingTop: padding[0], paddingBottom: padding[0], paddingLeft: padding[1], paddingRight: padding[1],
  borderTopLeftRadius: radius, borderBottomRightRadius: radius,
});
const border = color => ({
  borderTopStyle: "solid", borderTopWidth: "1px", borderTopColor: color,
  borderLeftStyle: "solid", borderLeftWidth: "1px", borderLeftColor: color,
});
const noMargin = { marginTop: "0px", marginBottom: "0px", marginLeft: "0px", marginRight: "0px" };
const centredText = size => ({ fontSize: size, textAlign: "center", lineHeight: `${Math.round(parseFloat(size) * 160) / 100}px` });

const LOOK = {
  body: {
    ...noMargin, backgroundColor: "rgb(26, 29, 33)", color: TEXT,
    fontFamily: 'Pretendard, "Apple SD Gothic Neo", "Malgun Gothic", sans-serif',
    wordBreak: "keep-all", overflowWrap: "anywhere",
  },
  ".drag": { position: "fixed", top: "0px", height: "28px", backgroundColor: "rgba(0, 0, 0, 0)" },
  ".wrap": { display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", rowGap: "18px" },
  ".flame": {
    width: "72px", height: "72px", animationName: "pulse", animationDuration: "1.6s",
    animationTimingFunction: "ease-in-out", animationIterationCount: "infinite",
  },
  "#msg": {
    ...centredText("14px"), color: MUTED, paddingLeft: "32px", paddingRight: "32px", opacity: "0",
    transitionProperty: "opacity", transitionDuration: "0.3s", visibility: "visible",
  },
  "#open": {
    backgroundColor: "rgba(0, 0, 0, 0)", borderTopStyle: "none", color: MUTED, fontSize: "13px",
    textDecorationLine: "underline", cursor: "pointer", ...box(["6px", "6px"], "0px"),
  },
  "#srv": { display: "flex", flexDirection: "column", alignItems: "center", rowGap: "10px" },
  "#srv h2": { fontSize: "16px", fontWeight: "700", color: BRIGHT, marginTop: "6px", marginBottom: "0px", marginLeft: "0px", marginRight: "0px" },
  "#srv .hint": { ...centredText("13px"), color: MUTED, ...noMargin },
  "#url": {
    ...box(["11px", "12px"], "10px"), ...border(EDGE), backgroundColor: FIELD, color: BRIGHT, fontSize: "15px",
    boxSizing: "border-box", outlineStyle: "none",
  },
  "#err": { ...centredText("13px"), color: "rgb(255, 138, 128)", ...noMargin, minHeight: "18px" },
  ".row": { display: "flex", columnGap: "8px" },
  "#cancel": {
    ...box(["10px", "12px"], "10px"), ...border(EDGE), backgroundColor: FIELD, color: BRIGHT, fontSize: "14px",
    fontWeight: "600", cursor: "pointer", opacity: "1",
  },
  "#save": { ...box(["10px", "12px"], "10px"), ...border(FLAME), backgroundColor: FLAME, color: "rgb(255, 255, 255)", fontSize: "14px", fontWeight: "600" },
  "#now": { ...centredText("12.5px"), color: "rgb(124, 127, 132)", ...noMargin },
};

const computed = (page, look) => page.evaluate(look => Object.fromEntries(Object.entries(look).map(([selector, props]) => {
  const style = getComputedStyle(document.querySelector(selector));
  return [selector, Object.fromEntries(Object.keys(props).map(name => [name, style[name]]))];
})), look);

// Layout boxes without the flame's pulse, which scales it.
const boxes = page => page.evaluate(() => {
  for (const animation of document.getAnimations()) { animation.pause(); animation.currentTime = 0; }
  const rect = selector => {
    const r = document.querySelector(selector).getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height };
  };
  return Object.fromEntries([".drag", ".wrap", ".flame", "#msg", "#open", "#srv", "#srv h2", "#srv .hint", "#url",
    "#err", ".row", "#cancel", "#save", "#now"].map(selector => [selector, rect(selector)]));
});

const near = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 0.5, `${what}: ${actual} against ${expected}`);

describe("the parts look as designed", () => {
  test("colours, type, spacing and shapes", async () => {
    const start = await openStartPage({ query: "?server=1" });
    try {
      // The form opens with the input focused, its border in the flame's colour.
      assert.equal(await start.page.$eval("#url", el => getComputedStyle(el).borderTopColor), FLAME);
      await start.page.focus("#cancel");
      assert.deepEqual(await computed(start.page, LOOK), LOOK);
      await start.page.$eval("#save", el => { el.disabled = true; });
      assert.deepEqual(await start.page.$eval("#save", el => [getComputedStyle(el).opacity, getComputedStyle(el).cursor]), ["0.5", "default"]);
    } finally {
      await start.close();
    }
  });

  test("the flame glyph: gradient, hole and pulse", async () => {
    const start = await openStartPage({ query: "?server=1" });
    try {
      const glyph = await start.page.evaluate(() => {
        const svg = document.querySelector(".flame");
        const shown = svg.querySelector(":scope > use");
        const gradient = svg.querySelector(shown.getAttribute("fill").slice(4, -1));
        const mask = svg.querySelector(shown.getAttribute("mask").slice(4, -1));
        const outline = svg.querySelector(shown.getAttribute("href")).getBBox();
        const keyframes = [...document.styleSheets[0].cssRules].find(rule => rule.type === CSSRule.KEYFRAMES_RULE);
        return {
          viewBox: svg.getAttribute("viewBox"),
          outline: [outline.x, outline.y, outline.width, outline.height].map(v => Math.round(v * 10) / 10),
          gradient: ["x1", "y1", "x2", "y2", "gradientUnits"].map(name => gradient.getAttribute(name)),
          stops: [...gradient.querySelectorAll("stop")].map(stop => [stop.getAttribute("offset"), stop.getAttribute("stop-color")]),
          hole: [...mask.children].map(child => [child.tagName, child.getAttribute("fill"), child.getAttribute("href"),
            child.getAttribute("transform")]),
          keyframes: keyframes.name + " " + [...keyframes.cssRules].map(frame => `${frame.keyText}{${frame.style.cssText}}`).join(""),
        };
      });
      assert.deepEqual(glyph, {
        viewBox: "0 0 24 24",
        // About 14 units wide and 19 high: x from 5 to 19, y from 3 to 22.
        outline: [5, 3, 14, 19],
        gradient: ["0", "0", "0", "1", null],
        stops: [["0", "#FF9A5F"], ["1", "#F0523D"]],
        hole: [["rect", "#fff", null, null], ["use", "#000", "#f", "matrix(.42 0 0 .42 7 10)"]],
        keyframes: "pulse 0%, 100%{opacity: 1; transform: scale(1);}50%{opacity: 0.72; transform: scale(0.94);}",
      });
    } finally {
      await start.close();
    }
  });

  test("layout of the column and the drag strip", async () => {
    const server = await probeServer("hold");
    const start = await openStartPage({ cloud: server.origin });
    try {
      const b = await boxes(start.page);
      assert.deepEqual(b[".drag"], { top: 0, bottom: 28, left: 0, right: WINDOW.width, width: WINDOW.width, height: 28 });
      const strip = await start.page.evaluate(() => {
        const strip = document.elementFromPoint(innerWidth / 2, 14);
        return [strip.className, strip.getAttribute("data-tenru-drag-region")];
      });
      assert.deepEqual(strip, ["drag", ""], "the strip lies above the content and is marked for dragging");
      assert.equal(b[".wrap"].height, WINDOW.height);
      assert.equal(b[".flame"].height, 72);
      near(b["#msg"].top - b[".flame"].bottom, 18, "flame to message");
      near(b["#open"].top - b["#msg"].bottom, 18, "message to link");
      assert.ok(b["#msg"].height > 40, "the hidden message keeps its place");
      near((b[".flame"].top + b["#open"].bottom) / 2, WINDOW.height / 2, "centred vertically");
      for (const part of [".flame", "#msg", "#open"]) near((b[part].left + b[part].right) / 2, WINDOW.width / 2, part);
      // The link and then nothing else: the link is the first stop of the keyboard.
      await start.page.keyboard.press("Tab");
      assert.equal((await state(start.page)).focused, "open");
    } finally {
      await start.close();
      await server.close();
    }
  });

  for (const viewport of [WINDOW, { width: 400, height: 700 }]) {
    test(`the form in a window ${viewport.width} wide`, async () => {
      const start = await openStartPage({ query: "?server=1", viewport });
      try {
        const b = await boxes(start.page);
        const width = Math.min(420, 0.86 * viewport.width);
        near(b["#srv"].width, width, "form width");
        for (const part of ["#url", ".row"]) near(b[part].width, width, part);
        near(b["#cancel"].width, b["#save"].width, "equal buttons");
        near(b["#save"].left - b["#cancel"].right, 8, "button spacing");
        const column = ["#srv h2", "#srv .hint", "#url", "#err", ".row", "#now"];
        for (let i = 1; i < column.length; i++) near(b[column[i]].top - b[column[i - 1]].bottom, 10, column[i]);
        near(b["#err"].height, 18, "empty error line");
        near(b["#srv h2"].top - b["#srv"].top, 6, "space above the heading");
        // The hidden message keeps its place between the flame and the form.
        near(b["#msg"].top - b[".flame"].bottom, 18, "flame to message");
        near(b["#srv"].top - b["#msg"].bottom, 18, "message to form");
        // Keyboard order follows the document.
        const order = [];
        for (let i = 0; i < 2; i++) { await start.page.keyboard.press("Tab"); order.push((await state(start.page)).focused); }
        assert.deepEqual(order, ["cancel", "save"]);
      } finally {
        await start.close();
      }
    });
  }

  test("the message fades in over 0.3 s", async () => {
    const start = await openStartPage({});
    try {
      await until(async () => (await state(start.page)).messageShown, "the message");
      await until(() => start.page.$eval("#msg", el => getComputedStyle(el).opacity === "1"), "full opacity");
    } finally {
      await start.close();
    }
  });
});

// One picture per screen state, written to the build folder for a person to look at.
test("screenshots of every screen state", async () => {
  const dir = screenshotDir();
  const shoot = async (page, name) => {
    await settleDown(400); // let the message's fade finish
    await page.screenshot({ path: join(dir, `${name}.png`), animations: "disabled" });
  };
  const held = await probeServer("hold");
  const cases = [
    { name: "01-server-lookup", options: { bridge: {} } },
    { name: "02-probe-running", options: { cloud: held.origin } },
    { name: "03-retrying-cloud", options: {}, ready: s => s.messageShown },
    { name: "04-retrying-company", options: { bridge: { get_server: { resolve: COMPANY } } }, ready: s => s.messageShown },
    { name: "05-form-cloud", options: { query: "?server=1" } },
    { name: "06-form-company", options: { query: "?server=1", bridge: { get_server: { resolve: COMPANY } } }, ready: s => s.formShown },
    {
      name: "07-form-address-error", options: { query: "?server=1" },
      act: async page => { await page.fill("#url", "///"); await page.press("#url", "Enter"); },
    },
    {
      name: "08-saving", options: { query: "?server=1", bridge: { get_server: { resolve: null } } }, ready: s => s.formShown,
      act: async page => { await page.fill("#url", "tenru.example.com"); await page.press("#url", "Enter"); },
    },
    {
      name: "09-save-rejected", options: { query: "?server=1", bridge: { get_server: { resolve: null }, set_server: { reject: "저장 실패: 디스크에 남은 공간이 없어요" } } },
      ready: s => s.formShown,
      act: async page => { await page.fill("#url", "tenru.example.com"); await page.press("#url", "Enter"); },
    },
    { name: "10-form-smallest-window", options: { query: "?server=1", viewport: { width: 720, height: 480 } } },
    { name: "11-form-narrow", options: { query: "?server=1", viewport: { width: 400, height: 700 } } },
  ];
  try {
    for (const c of cases) {
      const start = await openStartPage(c.options);
      try {
        if (c.ready) await until(async () => c.ready(await state(start.page)), `${c.name} to be ready`);
        if (c.act) await c.act(start.page);
        await shoot(start.page, c.name);
      } finally {
        await start.close();
      }
    }
  } finally {
    await held.close();
  }
  console.log(`screenshots in ${dir}`);
});
