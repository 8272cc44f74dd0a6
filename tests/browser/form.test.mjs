// The start page's company-server form: opening it, turning the typed address into an origin, and
// saving or cancelling with and without the shell's bridge.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  ADDRESS_ERROR, arrivedAtApp, backLeavesStartPageOut, CLOUD, CLOUD_MESSAGE, CLOUD_NOW, COMPANY, openStartPage,
  pageOrigin, probeServer, settleDown, state, until, useBrowser,
} from "./harness.mjs";

useBrowser();

describe("?server=1 opens the form at once and never probes", () => {
  test("without the bridge: the cloud is the current choice", async () => {
    const start = await openStartPage({ query: "?server=1" });
    try {
      assert.deepEqual(await state(start.page), {
        message: CLOUD_MESSAGE, messageShown: false, linkShown: false, formShown: true,
        input: "", error: "", now: CLOUD_NOW, saveDisabled: false, focused: "url",
      });
      await start.page.clock.runFor(60000);
      await settleDown();
      assert.equal(start.probes.length, 0);
      // The document is the only thing the page ever loads: no font, script, icon or image.
      assert.deepEqual(start.requests, [`${pageOrigin()}/index.html?server=1`]);
    } finally {
      await start.close();
    }
  });

  test("with the bridge: the saved company server fills the form", async () => {
    const start = await openStartPage({ query: "?server=1", bridge: { get_server: { resolve: COMPANY } } });
    try {
      await until(async () => (await state(start.page)).formShown, "the form");
      const shown = await state(start.page);
      assert.equal(shown.input, COMPANY);
      assert.equal(shown.now, "지금: " + COMPANY);
      assert.equal(shown.focused, "url");
      await start.page.clock.runFor(60000);
      await settleDown();
      assert.equal(start.probes.length, 0);
      assert.deepEqual(start.calls, [{ name: "get_server", args: null }]);
      // The start page is no remote app: it has no liveness hook.
      assert.equal(await start.page.evaluate(() => typeof window.__tenruAlive), "undefined");
    } finally {
      await start.close();
    }
  });
});

test("normalize turns typed text into an origin, or into nothing", async () => {
  const cases = [
    ["  tenru.example.com///  ", "https://tenru.example.com"],
    ["tenru.example.com:8443", "https://tenru.example.com:8443"],
    ["https://user:pw@tenru.example.com/app/x?q=1#frag", "https://tenru.example.com"],
    // Default ports are dropped, other ports stay, whatever the scheme.
    ["https://tenru.example.com:443", "https://tenru.example.com"],
    ["http://tenru.example.com:80/", "http://tenru.example.com"],
    ["http://tenru.example.com:443", "http://tenru.example.com:443"],
    ["192.168.0.10:443", "https://192.168.0.10"],
    ["[::1]:8080", "https://[::1]:8080"],
    // A scheme in capitals is still recognised and comes out in lower case.
    ["HTTP://Tenru.Example.COM", "http://tenru.example.com"],
    ["HtTpS://tenru.example.com", "https://tenru.example.com"],
    ["tenru.회사.kr", "https://tenru.xn--vf4b131b.kr"],
    // Another scheme is not refused for itself: the text is read as an https address.
    ["ftp://files.example.com", "https://ftp"],
    ["ftp:files", ""],
    ["tenru.example.com:99999", ""],
    ["http://[::1", ""],
    ["", ""],
    ["    ", ""],
    ["////", ""],
    [" // ", ""],
    [null, ""],
    [undefined, ""],
  ];
  const start = await openStartPage({ query: "?server=1" });
  try {
    const got = await start.page.evaluate(inputs => inputs.map(text => normalize(text)), cases.map(([text]) => text));
    assert.deepEqual(got.map((origin, i) => [cases[i][0], origin]), cases);
  } finally {
    await start.close();
  }
});

describe("without the bridge the page navigates by itself", () => {
  const cases = [
    { name: "save with the button", text: "  Tenru.Example.com:8443/app?x=1#y  ", press: "#save", target: COMPANY + "/app" },
    { name: "save with Enter", text: "HTTP://tenru.example.com:80", press: "Enter", target: "http://tenru.example.com/app" },
    { name: "cancel", text: "ignored.example.com", press: "#cancel", target: CLOUD + "/app" },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const start = await openStartPage({ query: "?server=1" });
      try {
        await start.page.fill("#url", c.text);
        if (c.press === "Enter") await start.page.press("#url", "Enter");
        else await start.page.click(c.press);
        await arrivedAtApp(start.page);
        assert.equal(start.page.url(), c.target);
        await backLeavesStartPageOut(start.page);
      } finally {
        await start.close();
      }
    });
  }

  test("an unusable address shows the error and goes nowhere", async () => {
    const start = await openStartPage({ query: "?server=1" });
    try {
      await start.page.fill("#url", " /// ");
      await start.page.press("#url", "Enter");
      await settleDown();
      const shown = await state(start.page);
      assert.equal(shown.error, ADDRESS_ERROR);
      assert.equal(shown.saveDisabled, false);
      assert.ok(start.page.url().endsWith("/index.html?server=1"));
    } finally {
      await start.close();
    }
  });
});

describe("with the bridge the shell stores the choice and moves the window", () => {
  test("save: unusable, sent, pending, rejected, sent again", async () => {
    const start = await openStartPage({ query: "?server=1", bridge: { get_server: { resolve: null } } });
    const { page } = start;
    try {
      await until(async () => (await state(page)).formShown, "the form");

      await page.fill("#url", "   ");
      await page.click("#save");
      assert.equal((await state(page)).error, ADDRESS_ERROR);

      await page.fill("#url", "tenru.example.com/app");
      await page.press("#url", "Enter");
      await until(() => start.calls.length === 2, "set_server");
      assert.deepEqual(start.calls[1], { name: "set_server", args: { url: "https://tenru.example.com" } });
      let shown = await state(page);
      assert.equal(shown.error, "");
      assert.equal(shown.saveDisabled, true);

      // While the save is pending neither Enter nor the button sends again; cancel still works.
      await page.press("#url", "Enter");
      await page.click("#save", { force: true });
      await page.click("#cancel");
      await until(() => start.calls.length === 3, "clear_server");
      assert.deepEqual(start.calls.map(call => call.name), ["get_server", "set_server", "clear_server"]);
      assert.equal(start.calls[2].args, null);

      await start.settle(1, "reject", "주소 형식이 아니에요");
      await until(async () => !(await state(page)).saveDisabled, "the button to come back");
      assert.equal((await state(page)).error, "주소 형식이 아니에요");

      await page.press("#url", "Enter");
      await until(() => start.calls.length === 4, "the second set_server");
      assert.deepEqual(start.calls[3], { name: "set_server", args: { url: "https://tenru.example.com" } });
      // Fulfilled: the page waits for the shell to move the window.
      await start.settle(3, "resolve", "https://tenru.example.com");
      await settleDown();
      shown = await state(page);
      assert.equal(shown.saveDisabled, true);
      assert.equal(shown.error, "");
      assert.equal(shown.formShown, true);
      assert.ok(page.url().endsWith("/index.html?server=1"));
    } finally {
      await start.close();
    }
  });

  test("cancel: a rejected clear_server leaves the form as it is", async () => {
    const start = await openStartPage({
      query: "?server=1", bridge: { get_server: { resolve: COMPANY }, clear_server: { reject: "nope" } },
    });
    try {
      await until(async () => (await state(start.page)).formShown, "the form");
      const before = await state(start.page);
      await start.page.click("#cancel");
      await until(() => start.calls.length === 2, "clear_server");
      await settleDown();
      assert.deepEqual(await state(start.page), { ...before, focused: "cancel" });
      assert.ok(start.page.url().endsWith("/index.html?server=1"));
    } finally {
      await start.close();
    }
  });
});

test("a saved company server equal to the cloud is the cloud", async () => {
  const start = await openStartPage({ bridge: { get_server: { resolve: CLOUD } } });
  try {
    await until(async () => (await state(start.page)).messageShown, "the message");
    assert.equal((await state(start.page)).message, CLOUD_MESSAGE);
    assert.ok(start.probes[0].startsWith(CLOUD + "/favicon.svg?"));
    await start.page.click("#open");
    const shown = await state(start.page);
    assert.equal(shown.now, CLOUD_NOW);
    assert.equal(shown.input, "");
  } finally {
    await start.close();
  }
});

describe("the link pressed before get_server answers", () => {
  async function openEarly(query) {
    const start = await openStartPage({ query, bridge: {} });
    await until(() => start.calls.length === 1, "get_server");
    let shown = await state(start.page);
    assert.equal(shown.linkShown, true);
    assert.equal(shown.formShown, false);
    await start.page.click("#open");
    shown = await state(start.page);
    assert.equal(shown.formShown, true);
    assert.equal(shown.now, CLOUD_NOW);
    assert.equal(shown.input, "");
    await start.page.fill("#url", "typed.example.com");
    return start;
  }

  test("without ?server=1 the answer starts nothing", async () => {
    const server = await probeServer("svg");
    const start = await openEarly("");
    try {
      await start.settle(0, "resolve", server.origin);
      await settleDown();
      await start.page.clock.runFor(20000);
      await settleDown();
      assert.equal(start.probes.length, 0);
      const shown = await state(start.page);
      assert.equal(shown.now, CLOUD_NOW);
      assert.equal(shown.input, "typed.example.com");
      assert.ok(start.page.url().endsWith("/index.html"));
    } finally {
      await start.close();
      await server.close();
    }
  });

  test("with ?server=1 the answer fills the form anew", async () => {
    const start = await openEarly("?server=1");
    try {
      await start.settle(0, "resolve", COMPANY);
      await until(async () => (await state(start.page)).now === "지금: " + COMPANY, "the form to refill");
      const shown = await state(start.page);
      assert.equal(shown.input, COMPANY);
      assert.equal(shown.focused, "url");
      await start.page.clock.runFor(20000);
      await settleDown();
      assert.equal(start.probes.length, 0);
    } finally {
      await start.close();
    }
  });
});
