// Shared pieces of the start-page browser tests: the system chromium, loopback servers for the page
// and for the servers it probes, an injected shell bridge, and the browser's fake clock.
import { chromium } from "playwright-core";
import assert from "node:assert/strict";
import { after, before } from "node:test";
import http from "node:http";
import { mkdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const PAGE_HTML = readFileSync(join(here, "..", "..", "boot", "index.html"));

export const CLOUD = "https://tenru.chat";
// A company server that is never reached: only its address plays a part.
export const COMPANY = "https://tenru.example.com:8443";
export const CLOUD_MESSAGE = "인터넷 연결을 확인해 주세요.\n연결되면 바로 이어서 열려요.";
export const CLOUD_NOW = "지금: 텐루 클라우드(tenru.chat)";
export const ADDRESS_ERROR = "주소를 확인해 주세요 (예: https://tenru.회사도메인)";
export const companyMessage = hostAndPort =>
  `회사 서버(${hostAndPort})에 닿지 않아요.\n사내망·VPN 연결을 확인해 주세요.\n연결되면 바로 이어서 열려요.`;

// The main window's inner size.
export const WINDOW = { width: 1360, height: 860 };
// The page's clock stands still at this time until a test moves it.
export const PAUSED_AT = Date.UTC(2026, 0, 5, 9, 0, 0);

// Playwright gives every launch a fresh temporary --user-data-dir of its own.
function launch() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-quic",
      "--no-first-run", "--disable-component-update", "--disable-sync"],
  });
}

async function listen(handler) {
  const requests = [];
  const sockets = new Set();
  const server = http.createServer((req, res) => { requests.push(req.url); handler(req, res); });
  server.on("connection", socket => { sockets.add(socket); socket.on("close", () => sockets.delete(socket)); });
  await new Promise(done => server.listen(0, "127.0.0.1", done));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise(done => server.close(done));
    },
  };
}

const SVG = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"><rect width="1" height="1"/></svg>';
const APP = "<!DOCTYPE html><title>app</title><p>app</p>";

function answer(res, mode, url) {
  if (url === "/app") {
    res.writeHead(200, { "content-type": "text/html" }).end(APP);
  } else if (mode === "svg" && url.startsWith("/favicon.svg?")) {
    res.writeHead(200, { "content-type": "image/svg+xml" }).end(SVG);
  } else {
    // A server that is up but has no image: an ordinary error page.
    res.writeHead(200, { "content-type": "text/html" }).end("<!DOCTYPE html><p>nothing here</p>");
  }
}

// A server that the page probes. mode: "svg" (serves the image), "html" (answers, but no image) or
// "hold" (accepts and keeps the request open until release(mode) answers it).
export async function probeServer(mode) {
  let current = mode;
  const held = [];
  const server = await listen((req, res) => {
    if (current === "hold") held.push([req, res]);
    else answer(res, current, req.url);
  });
  server.release = next => {
    current = next;
    for (const [req, res] of held.splice(0)) answer(res, next, req.url);
  };
  return server;
}

// An origin on which nothing listens: connections are refused.
export async function closedOrigin() {
  const server = await listen(() => {});
  await server.close();
  return server.origin;
}

let browser;
let pageServer;
const startPageServer = () => listen((req, res) => {
  if (req.url.split("?")[0] === "/index.html") {
    res.writeHead(200, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" }).end(PAGE_HTML);
  } else {
    res.writeHead(404).end();
  }
});

// One browser and one server for the page serve every test of a file.
export function useBrowser() {
  before(async () => { browser = await launch(); pageServer = await startPageServer(); });
  after(async () => { await browser.close(); await pageServer.close(); });
}
export const pageOrigin = () => pageServer.origin;

// Stands in for the shell's bridge. Every call is recorded, in the page and (to outlast the page) in
// the test; a command listed in answers settles at once
// with { resolve: value } or { reject: value }, any other stays pending until the test settles it.
function installBridge(answers) {
  window.__calls = [];
  window.__TENRU__ = {
    core: {
      invoke(name, args) {
        return new Promise((resolve, reject) => {
          window.__calls.push({ name, args, resolve, reject });
          window.__record(name, args === undefined ? null : args);
          const planned = answers[name];
          if (planned && "resolve" in planned) resolve(planned.resolve);
          else if (planned && "reject" in planned) reject(planned.reject);
        });
      },
    },
  };
}

// Opens the start page in a fresh context with the clock paused.
//   bridge: null (an ordinary browser) or the planned answers of installBridge
//   cloud:  the loopback origin that stands in for CLOUD's probe image (absent: CLOUD is unreachable)
export async function openStartPage({ bridge = null, cloud = null, query = "", viewport = WINDOW } = {}) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const probes = [];
  const requests = [];
  page.on("request", request => {
    requests.push(request.url());
    if (new URL(request.url()).pathname === "/favicon.svg") probes.push(request.url());
  });
  // Nothing leaves the machine: the cloud's image is fetched from a loopback stand-in, and every
  // page at "/app" elsewhere is a placeholder.
  await context.route(url => url.hostname !== "127.0.0.1", async route => {
    const url = new URL(route.request().url());
    try {
      if (url.pathname === "/app") await route.fulfill({ contentType: "text/html", body: APP });
      else if (url.origin === CLOUD && cloud) await route.fulfill({ response: await route.fetch({ url: cloud + url.pathname + url.search }) });
      else await route.abort("connectionrefused");
    } catch {
      // The page or the stand-in went away first.
    }
  });
  const calls = [];
  if (bridge) {
    await page.exposeBinding("__record", (source, name, args) => { calls.push({ name, args }); });
    await page.addInitScript(installBridge, bridge);
  }
  await page.clock.install({ time: PAUSED_AT - 1000 });
  await page.clock.pauseAt(PAUSED_AT);
  // A probe still in flight holds back the load event, so the document being ready is enough.
  await page.goto(`${pageServer.origin}/index.html${query}`, { waitUntil: "domcontentloaded" });
  return {
    page,
    context,
    probes,
    requests,
    calls,
    settle: (index, how, value) => page.evaluate(([i, h, v]) => window.__calls[i][h](v), [index, how, value]),
    close: () => context.close(),
  };
}

// Polls from outside the page, since the page's own timers are under the fake clock.
export async function until(check, what, limitMs = 10000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise(done => setTimeout(done, 20));
  }
}

// The page has left for some server's "/app" and that page has loaded.
export const arrivedAtApp = page => page.waitForURL(url => url.pathname === "/app", { timeout: 10000 });

// Replaced, not pushed: going back from the app never returns to the start page.
export async function backLeavesStartPageOut(page) {
  await page.goBack({ waitUntil: "commit" });
  assert.ok(!page.url().includes("/index.html"), `went back to ${page.url()}`);
}

// A macrotask's worth of real time, for events that should not happen.
export const settleDown = (ms = 200) => new Promise(done => setTimeout(done, ms));

export const state = page => page.evaluate(() => ({
  message: document.getElementById("msg").textContent,
  messageShown: document.getElementById("msg").classList.contains("show"),
  linkShown: getComputedStyle(document.getElementById("open")).display !== "none",
  formShown: getComputedStyle(document.getElementById("srv")).display !== "none",
  input: document.getElementById("url").value,
  error: document.getElementById("err").textContent,
  now: document.getElementById("now").textContent,
  saveDisabled: document.getElementById("save").disabled,
  focused: document.activeElement && document.activeElement.id,
}));

export function screenshotDir() {
  const dir = process.env.TENRU_SCREENSHOT_DIR || join(tmpdir(), "tenru-start-page-screens");
  mkdirSync(dir, { recursive: true });
  return dir;
}
