// Debian's chromium, headless, driven by playwright-core for
// test_web_browser.py: one JSON request a line on standard input, one JSON
// answer a line on standard output, so that the test's assertions stay in
// the test. Each answer is {"ok": true, ...} or {"ok": false, "error": ...}.
//
// Usage: node browser_driver.mjs NODE_MODULES CHROMIUM
import { createRequire } from "node:module";
import readline from "node:readline";

const [nodeModules, chromiumPath] = process.argv.slice(2);
const require = createRequire(nodeModules + "/");
const { chromium } = require("playwright-core");
const jsQR = require("jsqr");

const browser = await chromium.launch({
  executablePath: chromiumPath,
  // Nothing of the browser's own reaches for a network.
  args: ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
});
const contexts = new Map();  // name: {context, page, dialogs}

async function shown(page, response) {
  return {
    status: response ? response.status() : null,
    url: page.url(),
    text: await page.evaluate(() => document.body ? document.body.innerText : ""),
    html: await page.content(),
  };
}

// A QR code drawn in half blocks back to pixels, four a module, and read.
function readQr(text) {
  const lines = text.split("\n").filter((line) => line.length > 0);
  const rows = [];
  for (const line of lines) {
    const top = [], bottom = [];
    for (const c of line) {
      top.push(c === "\u2588" || c === "\u2580");
      bottom.push(c === "\u2588" || c === "\u2584");
    }
    rows.push(top, bottom);
  }
  const scale = 4, margin = 4;
  const width = (rows[0].length + 2 * margin) * scale, height = (rows.length + 2 * margin) * scale;
  const pixels = new Uint8ClampedArray(width * height * 4).fill(255);
  rows.forEach((row, r) => row.forEach((light, c) => {
    if (light) return;
    for (let y = 0; y < scale; ++y) {
      for (let x = 0; x < scale; ++x) {
        const at = (((r + margin) * scale + y) * width + (c + margin) * scale + x) * 4;
        pixels[at] = pixels[at + 1] = pixels[at + 2] = 0;
      }
    }
  }));
  // Drawn light on dark for a terminal: the picture is the code inverted.
  const found = jsQR(pixels, width, height, { inversionAttempts: "attemptBoth" });
  return found ? found.data : null;
}

const actions = {
  async open({ name, javascript }) {
    const context = await browser.newContext({
      ignoreHTTPSErrors: true,
      viewport: { width: 390, height: 844 },
      deviceScaleFactor: 1,
      javaScriptEnabled: javascript,
      locale: "en-US",
    });
    context.setDefaultTimeout(10000);
    const page = await context.newPage();
    const entry = { context, page, dialogs: [] };
    page.on("dialog", async (dialog) => {
      entry.dialogs.push(dialog.message());
      await dialog.dismiss();
    });
    contexts.set(name, entry);
    return {};
  },
  async goto({ name, url }) {
    const { page } = contexts.get(name);
    return shown(page, await page.goto(url));
  },
  async fill({ name, selector, value }) {
    await contexts.get(name).page.fill(selector, value);
    return {};
  },
  // Clicks and waits for the page the click brings.
  async click({ name, selector }) {
    const { page } = contexts.get(name);
    const started = performance.now();
    const [response] = await Promise.all([page.waitForNavigation(), page.click(selector)]);
    return { elapsed: performance.now() - started, ...(await shown(page, response)) };
  },
  // Waits, without a navigation, until the element's text matches; the
  // milliseconds it took, by the page's own clock.
  async waitText({ name, selector, pattern, timeout }) {
    const { page } = contexts.get(name);
    // A mark on this document: a page loaded meanwhile would not have it.
    const started = await page.evaluate(() => { window.drivenBy = "test"; return performance.now(); });
    await page.waitForFunction(([selector, pattern]) => {
      const element = document.querySelector(selector);
      return element && new RegExp(pattern).test(element.textContent);
    }, [selector, pattern], { timeout });
    const [now, kept] = await page.evaluate(() => [performance.now(), window.drivenBy === "test"]);
    return { elapsed: now - started, sameDocument: kept, url: page.url() };
  },
  async count({ name, selector }) {
    return { count: await contexts.get(name).page.locator(selector).count() };
  },
  async cookies({ name }) {
    return { cookies: await contexts.get(name).context.cookies() };
  },
  async dialogs({ name }) {
    return { dialogs: contexts.get(name).dialogs };
  },
  // The viewport as the phone shows it; with a selector, scrolled first so
  // that the element is at its top.
  async screenshot({ name, path, selector }) {
    const { page } = contexts.get(name);
    if (selector) {
      await page.locator(selector).evaluate((element) => element.scrollIntoView({ block: "start" }));
    }
    await page.screenshot({ path });
    return {};
  },
  // A page of another site (served here by the browser's own routing,
  // nothing on a network), in the same browser with the device's cookie,
  // whose form posts to target as soon as it loads.
  async forge({ name, html, target }) {
    const { page } = contexts.get(name);
    await page.route("https://evil.example/", (route) => route.fulfill({ contentType: "text/html", body: html }));
    const answered = page.waitForResponse((response) => response.url() === target);
    await page.goto("https://evil.example/");
    const response = await answered;
    await page.waitForLoadState();
    return { posted: response.status(), ...(await shown(page, null)) };
  },
  async qr({ text }) {
    return { data: readQr(text) };
  },
};

const input = readline.createInterface({ input: process.stdin });
for await (const line of input) {
  const request = JSON.parse(line);
  let answer;
  try {
    answer = { ok: true, ...(await actions[request.do](request)) };
  } catch (error) {
    answer = { ok: false, error: String(error && error.stack || error) };
  }
  process.stdout.write(JSON.stringify(answer) + "\n");
}
await browser.close();
