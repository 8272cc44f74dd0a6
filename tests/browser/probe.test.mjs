// The start page's reachability probe: leaving for the server, the failure message and the retries.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  arrivedAtApp, backLeavesStartPageOut, CLOUD, CLOUD_MESSAGE, closedOrigin, companyMessage, openStartPage, PAUSED_AT,
  probeServer, settleDown, state, until, useBrowser,
} from "./harness.mjs";

useBrowser();

const ts = probeUrl => Number(new URL(probeUrl).searchParams.get("ts"));
const tries = page => page.evaluate("tries");

describe("a server that answers with its image", () => {
  const cases = [
    { name: "no bridge: the cloud", bridge: null, company: false },
    { name: "get_server answers null: the cloud", bridge: { get_server: { resolve: null } }, company: false },
    { name: "get_server answers an empty text: the cloud", bridge: { get_server: { resolve: "" } }, company: false },
    { name: "get_server rejected: the cloud", bridge: { get_server: { reject: "boom" } }, company: false },
    { name: "get_server names a company server", bridge: "company", company: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const server = await probeServer("svg");
      const bridge = c.bridge === "company" ? { get_server: { resolve: server.origin } } : c.bridge;
      const start = await openStartPage({ bridge, cloud: server.origin });
      const base = c.company ? server.origin : CLOUD;
      try {
        await arrivedAtApp(start.page);
        assert.equal(start.page.url(), base + "/app");
        assert.equal(start.probes.length, 1);
        assert.match(start.probes[0], /^[^?]*\/favicon\.svg\?v=2&ts=\d+$/);
        assert.ok(start.probes[0].startsWith(base + "/favicon.svg?"));
        assert.equal(ts(start.probes[0]), PAUSED_AT);
        const probed = new URL(start.probes[0]);
        assert.deepEqual(server.requests, [probed.pathname + probed.search, ...(c.company ? ["/app"] : [])]);
        if (bridge) assert.deepEqual(start.calls, [{ name: "get_server", args: null }]);
        await backLeavesStartPageOut(start.page);
      } finally {
        await start.close();
        await server.close();
      }
    });
  }
});

describe("a failed probe shows the message and probes again 3 s later", () => {
  const cases = [
    { name: "cloud unreachable", company: false, server: null },
    { name: "cloud serves no image", company: false, server: "html" },
    { name: "company server unreachable", company: true, server: null },
    { name: "company server serves no image", company: true, server: "html" },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const server = c.server ? await probeServer(c.server) : null;
      const origin = server ? server.origin : await closedOrigin();
      const start = c.company
        ? await openStartPage({ bridge: { get_server: { resolve: origin } } })
        : await openStartPage({ cloud: server && server.origin });
      try {
        await until(async () => (await state(start.page)).messageShown, "the message");
        const shown = await state(start.page);
        // The company text names host and port but not the scheme.
        assert.equal(shown.message, c.company ? companyMessage(origin.replace("http://", "")) : CLOUD_MESSAGE);
        assert.equal(shown.linkShown, true);
        assert.equal(await tries(start.page), 1);
        assert.equal(start.probes.length, 1);

        await start.page.clock.runFor(2999);
        await settleDown();
        assert.equal(start.probes.length, 1, "no probe before 3 s");
        await start.page.clock.runFor(1);
        await until(() => start.probes.length === 2, "the second probe");
        assert.equal(ts(start.probes[1]) - ts(start.probes[0]), 3000, "a new ts on every probe");
        await until(async () => (await tries(start.page)) === 2, "the second failure");
        assert.equal((await state(start.page)).messageShown, true);
        assert.ok(start.page.url().endsWith("/index.html"));
      } finally {
        await start.close();
        if (server) await server.close();
      }
    });
  }
});

test("a silent server fails the probe at 5 s, ignores its late image and is probed again", async () => {
  const server = await probeServer("hold");
  const start = await openStartPage({ bridge: { get_server: { resolve: server.origin } } });
  try {
    await until(() => server.requests.length === 1, "the probe to reach the server");
    await start.page.clock.runFor(4999);
    await settleDown();
    assert.equal((await state(start.page)).messageShown, false);
    assert.equal(await tries(start.page), 0);
    await start.page.clock.runFor(1);
    await until(async () => (await state(start.page)).messageShown, "the message");
    assert.equal(await tries(start.page), 1);

    // The timed-out probe's image arrives after all: that probe has already failed.
    server.release("svg");
    await settleDown(300);
    assert.ok(start.page.url().endsWith("/index.html"));

    await start.page.clock.runFor(3000);
    await arrivedAtApp(start.page);
    assert.equal(start.page.url(), server.origin + "/app");
    assert.equal(start.probes.length, 2);
  } finally {
    await start.close();
    await server.close();
  }
});

describe("the link pressed while a probe is in flight", () => {
  async function openForm(server) {
    const start = await openStartPage({ bridge: { get_server: { resolve: server.origin } } });
    await until(() => server.requests.length === 1, "the probe to reach the server");
    await start.page.click("#open");
    const opened = await state(start.page);
    assert.equal(opened.formShown, true);
    assert.equal(opened.linkShown, false);
    assert.equal(opened.messageShown, false);
    return start;
  }

  test("the image then loads: the page still leaves", async () => {
    const server = await probeServer("hold");
    const start = await openForm(server);
    try {
      server.release("svg");
      await arrivedAtApp(start.page);
      assert.equal(start.page.url(), server.origin + "/app");
    } finally {
      await start.close();
      await server.close();
    }
  });

  test("the image then fails: the message returns above the form and probing stops", async () => {
    const server = await probeServer("hold");
    const start = await openForm(server);
    try {
      server.release("html");
      await until(async () => (await state(start.page)).messageShown, "the message");
      assert.equal((await state(start.page)).formShown, true);
      await start.page.clock.runFor(20000);
      await settleDown();
      assert.equal(start.probes.length, 1);
      assert.equal(server.requests.length, 1);
    } finally {
      await start.close();
      await server.close();
    }
  });
});
