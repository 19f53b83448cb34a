// Browser tests of the viewer page, served by the real pagelamp program on
// 127.0.0.1:8080 and driven in headless Chromium.
//
// PAGELAMP_BIN names the program (or a script that starts it under Wine). It runs without a display, so it serves in
// browser mode; a stand-in xdg-open on the PATH keeps it from opening anything.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const BIN = process.env.PAGELAMP_BIN;
// Set when BIN starts pagelamp.exe under Wine.
const UNDER_WINE = process.env.PAGELAMP_UNDER_WINE === "1";
const BASE = "http://127.0.0.1:8080";
const CHROMIUM = process.env.CHROMIUM_PATH || "/usr/bin/chromium";

// A 1x1 opaque red PNG.
const PIXEL_PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC",
  "base64",
);

const MAIN_DOCS = {
  "README.md": [
    "# Title",
    "",
    "Intro text with a<b inside and the word apple.",
    "",
    "## Links",
    "",
    "- [setup](docs/intro.md#setup)",
    "- [top](#top)",
    "- [mail](mailto:x)",
    "- [net](//example.invalid/path)",
    "- [drive](C:foo)",
    "",
    "### Deep",
    "",
    "apple pie",
    "",
    "#### Deeper",
    "",
    "banana",
    "",
    "## Apples",
    "",
    "apple apple",
    "",
    "# Second",
    "",
    "end",
    "",
  ].join("\n"),
  "plain.md": "No headings here, only text.\n",
  "a.md": "# Document A\n",
  "docs/intro.md": "# Intro\n\n## Setup\n\nSteps.\n",
  "guide/b.md": "# Guide B\n\n[up](../a.md)\n\n![pixel](img/x.png)\n",
  "guide/setup.md": [
    "# Setup guide",
    "",
    "[config](#configuration) and [intro setup](../docs/intro.md#setup) and [web](https://example.invalid/x)",
    "",
    ...Array.from({ length: 60 }, (_, i) => `Filler paragraph ${i}.\n`),
    "## Configuration",
    "",
    "- [ ] todo item",
    "- [x] done item",
    "",
    "~~old~~",
    "",
    ...Array.from({ length: 60 }, (_, i) => `More filler ${i}.\n`),
  ].join("\n"),
  "extra/notes.md": [
    "# Notes on SVG",
    "",
    "An SVG file[^1] is text; see the SVG writer.",
    "",
    "- [ ] open task",
    "- [x] closed task",
    "- plain item",
    "",
    "[^1]: Scalable vector graphics.",
    "",
  ].join("\n"),
};

const SEARCH_DOCS = {
  "A.md": "# A\n\nalpha text\n",
  "B.md": "# B\n\nbeta text\n",
  "C.md": "# C\n\ngamma text\n",
};

function writeTree(root, files) {
  for (const [name, content] of Object.entries(files)) {
    const full = path.join(root, name);
    fs.mkdirSync(path.dirname(full), { recursive: true });
    fs.writeFileSync(full, content);
  }
}

async function serverAnswers() {
  try {
    await fetch(BASE + "/");
    return true;
  } catch {
    return false;
  }
}

async function startServer(dir, file) {
  assert.ok(BIN, "PAGELAMP_BIN must name the pagelamp program");
  assert.equal(await serverAnswers(), false, "port 8080 is already in use by another program");
  const stubs = fs.mkdtempSync(path.join(os.tmpdir(), "pagelamp-stub-"));
  fs.writeFileSync(path.join(stubs, "xdg-open"), "#!/bin/sh\nexit 0\n", { mode: 0o755 });
  const env = { ...process.env, PATH: stubs + ":" + process.env.PATH };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  env.ASAN_OPTIONS = "detect_leaks=0";
  const child = spawn(BIN, file ? [file] : [], { cwd: dir, env, stdio: "ignore" });
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error("pagelamp exited with status " + child.exitCode);
    if (await serverAnswers()) return child;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  child.kill("SIGKILL");
  throw new Error("pagelamp did not answer within 15 seconds");
}

async function stopServer(child) {
  if (!child || child.exitCode !== null) return;
  const exited = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 3000);
  await exited;
  clearTimeout(timer);
}

// options.env: the browser's environment, when it needs another than this process's.
async function launchBrowser(options = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "pagelamp-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    ...(options.env ? { env: options.env } : {}),
    headless: true,
    viewport: { width: 1280, height: 900 },
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  // A sanitizer build of the viewer starts a converter process per document.
  context.setDefaultTimeout(60000);
  return context;
}

function pageURL(params) {
  return BASE + "/?" + new URLSearchParams(params).toString();
}

async function openPage(context, params) {
  const page = await context.newPage();
  await page.goto(pageURL(params));
  await page.waitForSelector("#sidebar-tree .file-entry, #sidebar-tree .sidebar-error, #viewer p");
  return page;
}

function fileParam(page) {
  return new URL(page.url()).searchParams.get("file");
}

// Records whether the page's own handlers cancelled a click on the element,
// then cancels it so the test never leaves the page.
async function clickIsIntercepted(page, selector) {
  return page.evaluate((sel) => {
    const element = document.querySelector(sel);
    let intercepted = null;
    const probe = (event) => {
      intercepted = event.defaultPrevented;
      event.preventDefault();
    };
    window.addEventListener("click", probe);
    element.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
    window.removeEventListener("click", probe);
    return intercepted;
  }, selector);
}

async function typeSearch(page, text) {
  await page.fill("#search-input", text);
}

// For the tests of the enclosing describe: a fresh folder of files served by the
// viewer, and a browser. prepare(dir) may add to the folder; it returns the
// browser's options.
function serveForSuite(prefix, files, { prepare = () => ({}), file } = {}) {
  const suite = { dir: null, context: null };
  let server;
  before(async () => {
    suite.dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
    writeTree(suite.dir, files);
    const browserOptions = prepare(suite.dir);
    server = await startServer(suite.dir, file);
    suite.context = await launchBrowser(browserOptions);
  });
  after(async () => {
    if (suite.context) await suite.context.close();
    await stopServer(server);
  });
  return suite;
}

describe("viewer page on the main fixture", () => {
  const suite = serveForSuite("pagelamp-main-", MAIN_DOCS, {
    prepare(dir) {
      fs.mkdirSync(path.join(dir, "guide/img"), { recursive: true });
      fs.writeFileSync(path.join(dir, "guide/img/x.png"), PIXEL_PNG);
      // Sparse, above the document size limit.
      fs.mkdirSync(path.join(dir, "huge"));
      fs.writeFileSync(path.join(dir, "huge/big.md"), "");
      fs.truncateSync(path.join(dir, "huge/big.md"), 17 * 1024 * 1024);
      return {};
    },
  });

  test("the layout carries the language, title, labels and initial states", async () => {
    const page = await openPage(suite.context, { file: "README.md" });
    assert.equal(await page.getAttribute("html", "lang"), "ja");
    assert.equal(await page.title(), "Pagelamp");
    assert.equal(await page.getAttribute("#search-input", "placeholder"), "文章内を検索...");
    assert.equal(await page.isDisabled("#search-prev"), true);
    assert.equal(await page.isDisabled("#search-next"), true);
    assert.equal(await page.isHidden("#about-modal"), true);
    assert.equal(await page.getAttribute("#viewer", "class"), "markdown-body");
    const stylesheet = await page.getAttribute("link[rel=stylesheet]", "href");
    assert.equal(stylesheet, "style.css?v=2");
    assert.equal(await page.getAttribute("script[src]", "src"), "viewer.js?v=2");
    await page.close();
  });

  test("the sidebar lists the folder and nests the current document's headings", async () => {
    const page = await openPage(suite.context, { file: "README.md" });
    const entries = await page.$$eval("#sidebar-tree > .file-entry", (items) =>
      items.map((item) => ({
        name: item.querySelector(".file-name").textContent,
        marker: item.querySelector(".marker").textContent,
        active: item.classList.contains("active-file"),
        open: item.open,
        hasTree: item.querySelector(".heading-tree") !== null,
      })),
    );
    assert.deepEqual(
      entries.map((e) => e.name),
      ["README.md", "a.md", "plain.md"],
    );
    assert.deepEqual(entries[0], {
      name: "README.md",
      marker: "○",
      active: true,
      open: true,
      hasTree: true,
    });
    assert.equal(entries[1].active, false);
    assert.equal(entries[1].hasTree, false);

    // Nesting: Title > (Links > Deep > Deeper, Apples), Second.
    const tree = await page.evaluate(() => {
      function walk(list) {
        return Array.from(list.children).map((item) => {
          const text = item.querySelector(".heading-text").textContent;
          const marker = item.querySelector(".marker").textContent;
          const sub = item.querySelector(":scope > .heading-tree");
          return {
            text,
            marker,
            open: item.tagName === "DETAILS" ? item.open : null,
            children: sub ? walk(sub) : [],
          };
        });
      }
      return walk(document.querySelector(".active-file > .heading-tree"));
    });
    assert.deepEqual(tree, [
      {
        text: "Title",
        marker: "▲",
        open: true,
        children: [
          {
            text: "Links",
            marker: "▲",
            open: true,
            children: [
              {
                text: "Deep",
                marker: "▲",
                open: false,
                children: [{ text: "Deeper", marker: "●", open: null, children: [] }],
              },
            ],
          },
          { text: "Apples", marker: "●", open: null, children: [] },
        ],
      },
      { text: "Second", marker: "●", open: null, children: [] },
    ]);
    const ids = await page.$$eval("#viewer h1, #viewer h2, #viewer h3, #viewer h4", (hs) =>
      hs.map((h) => h.id),
    );
    assert.ok(ids.every((id) => id !== ""));
    await page.close();
  });

  test("a document without headings has no heading tree", async () => {
    const page = await openPage(suite.context, { file: "plain.md" });
    assert.equal(await page.$(".active-file .heading-tree"), null);
    assert.equal(await page.textContent(".active-file .file-name"), "plain.md");
    await page.close();
  });

  test("a heading click scrolls without folding its item", async () => {
    const page = await openPage(suite.context, { file: "README.md" });
    await page.setViewportSize({ width: 1280, height: 300 });
    const item = page.locator(".heading-item", { hasText: "Links" }).first();
    await item.locator(":scope > summary .heading-text").click();
    await page.waitForFunction(
      () => document.getElementById("viewer-wrapper").scrollTop > 0,
      null,
      { timeout: 5000 },
    );
    assert.equal(await item.evaluate((el) => el.open), true);
    await page.close();
  });

  test("relative Markdown links load the page for the resolved document", async () => {
    const cases = [
      { from: "README.md", link: "setup", file: "docs/intro.md" },
      { from: "guide/b.md", link: "up", file: "a.md" },
    ];
    for (const c of cases) {
      const page = await openPage(suite.context, { file: c.from });
      await Promise.all([page.waitForURL(/\/\?file=/), page.click(`#viewer a:text("${c.link}")`)]);
      await page.waitForSelector("#viewer h1");
      assert.equal(fileParam(page), c.file, `link ${c.link} in ${c.from}`);
      await page.close();
    }
  });

  test("fragments, mail, network-path and scheme links are left alone", async () => {
    const page = await openPage(suite.context, { file: "README.md" });
    for (const href of ["#top", "mailto:x", "//example.invalid/path", "C:foo"]) {
      const selector = `#viewer a[href="${href}"]`;
      assert.equal(await page.getAttribute(selector, "href"), href);
      assert.equal(await clickIsIntercepted(page, selector), false, href);
    }
    // The page's own handler navigates; closing the page in the middle of that can hang Chromium.
    const [, intercepted] = await Promise.all([
      page.waitForURL(/\/\?file=docs%2Fintro\.md#setup$/),
      clickIsIntercepted(page, '#viewer a[href="docs/intro.md#setup"]'),
    ]);
    assert.equal(intercepted, true);
    await page.waitForSelector("#viewer h1");
    await page.close();
  });

  test("relative images are fetched through the file call", async () => {
    const page = await openPage(suite.context, { file: "guide/b.md" });
    const src = await page.getAttribute("#viewer img", "src");
    assert.equal(src, "/api/file?file=guide%2Fimg%2Fx.png");
    await page.waitForFunction(() => document.querySelector("#viewer img").naturalWidth === 1);
    await page.close();
  });

  test("search compares HTML-escaped text and reports the position", async () => {
    const page = await openPage(suite.context, { file: "README.md" });
    await typeSearch(page, "a<b");
    assert.equal(await page.textContent("#search-status"), "1 / 1");
    assert.equal(await page.textContent("mark.search-highlight-active"), "a<b");

    // "apple" stands in the intro, "apple pie", the heading "Apples" and twice in "apple apple".
    await typeSearch(page, "APPLE");
    assert.equal(await page.textContent("#search-status"), "1 / 5");
    assert.equal(await page.isEnabled("#search-next"), true);
    const positions = [];
    for (let i = 0; i < 5; i++) {
      await page.click("#search-next");
      positions.push(await page.textContent("#search-status"));
    }
    assert.deepEqual(positions, ["2 / 5", "3 / 5", "4 / 5", "5 / 5", "1 / 5"]);
    await page.click("#search-prev");
    assert.equal(await page.textContent("#search-status"), "5 / 5");
    await page.press("#search-input", "Enter");
    assert.equal(await page.textContent("#search-status"), "1 / 5");
    assert.equal(await page.$$eval("mark.search-highlight-active", (m) => m.length), 1);

    await typeSearch(page, "nothing-like-this");
    assert.equal(await page.textContent("#search-status"), "見つかりませんでした");
    assert.equal(await page.isDisabled("#search-next"), true);
    await page.check("#search-all-files");
    assert.equal(await page.isEnabled("#search-next"), true);

    await typeSearch(page, "   ");
    assert.equal(await page.textContent("#search-status"), "");
    assert.equal(await page.$$eval("mark", (m) => m.length), 0);
    await page.close();
  });

  test("a match never splits an escaped character", async () => {
    const page = await openPage(suite.context, { file: "README.md" });
    await typeSearch(page, "lt");
    assert.equal(await page.textContent("#search-status"), "見つかりませんでした");
    assert.match(await page.textContent("#viewer"), /a<b inside/);
    await page.close();
  });

  test("a second search starts from the restored document and links still work", async () => {
    const page = await openPage(suite.context, { file: "README.md" });
    await typeSearch(page, "app");
    await typeSearch(page, "apple");
    assert.equal(await page.$$eval("mark mark", (m) => m.length), 0);
    assert.equal(await page.textContent("#search-status"), "1 / 5");
    const item = page.locator(".heading-item", { hasText: "Second" }).first();
    await item.locator(".heading-text").click();
    await Promise.all([page.waitForURL(/docs%2Fintro\.md|docs\/intro\.md/), page.click('#viewer a:text("setup")')]);
    assert.equal(fileParam(page), "docs/intro.md");
    await page.close();
  });

  test("a missing document shows the error line and keeps the folder's documents", async () => {
    for (const file of ["missing.md", "nowhere/missing.md"]) {
      const page = await openPage(suite.context, { file });
      await page.waitForSelector("#sidebar-tree .file-entry");
      const error = await page.$eval("#viewer p", (p) => ({ text: p.textContent, color: p.style.color }));
      assert.deepEqual(error, { text: "エラー: ファイルが見つかりません: " + file, color: "red" });
      const names = await page.$$eval("#sidebar-tree .file-name", (e) => e.map((x) => x.textContent));
      assert.deepEqual(names, ["README.md", "a.md", "plain.md"], file);
      assert.equal(await page.$("#sidebar-tree .active-file"), null);
      await Promise.all([page.waitForURL(/file=a\.md/), page.click('#sidebar-tree .file-name:text("a.md")')]);
      await page.waitForSelector("#viewer h1");
      assert.equal(await page.textContent("#viewer h1"), "Document A");
      await page.close();
    }
  });

  test("a document above the size limit or too complex says so", async () => {
    const page = await openPage(suite.context, { file: "huge/big.md" });
    assert.equal(await page.textContent("#viewer p"), "エラー: ファイルが大きすぎます (16 MB まで表示できます)");
    await page.close();
    // The server gave up converting (a document of quadratic cost), or had no turn for it.
    for (const [status, message] of [
      [422, "エラー: 文書の構造が複雑すぎるため表示できません"],
      [503, "エラー: サーバーが混み合っています。しばらくしてから更新してください"],
    ]) {
      const refused = await suite.context.newPage();
      await refused.route("**/api/markdown**", (route) => route.fulfill({ status, body: "x\n" }));
      await refused.goto(pageURL({ file: "README.md" }));
      await refused.waitForSelector("#viewer p");
      assert.equal(await refused.textContent("#viewer p"), message);
      await refused.close();
    }
  });

  test("a sub-folder document: its sidebar entry, anchors, task list and web links", async () => {
    const page = await suite.context.newPage();
    const violations = [];
    page.on("console", (message) => {
      if (/Content.Security.Policy/i.test(message.text())) violations.push(message.text());
    });
    await page.goto(pageURL({ file: "guide/setup.md" }));
    await page.waitForSelector("#sidebar-tree .active-file .heading-tree");

    // The folder's documents, the current one marked and holding its headings.
    const entries = await page.$$eval("#sidebar-tree > .file-entry", (items) =>
      items.map((item) => [item.querySelector(".file-name").textContent, item.classList.contains("active-file")]),
    );
    assert.deepEqual(entries, [
      ["b.md", false],
      ["setup.md", true],
    ]);
    assert.deepEqual(
      await page.$$eval(".active-file .heading-text", (e) => e.map((x) => x.textContent)),
      ["Setup guide", "Configuration"],
    );

    // GitHub-style task list, strikethrough; web links open outside the viewer.
    const tasks = await page.$$eval("#viewer li input[type=checkbox]", (boxes) =>
      boxes.map((b) => ({ checked: b.checked, disabled: b.disabled })),
    );
    assert.deepEqual(tasks, [
      { checked: false, disabled: true },
      { checked: true, disabled: true },
    ]);
    assert.equal(await page.textContent("#viewer del"), "old");
    assert.equal(await page.getAttribute('#viewer a:text("web")', "target"), "_blank");

    // An in-page anchor written for GitHub scrolls to its heading.
    assert.equal(await page.evaluate(() => document.getElementById("viewer-wrapper").scrollTop), 0);
    await page.click('#viewer a:text("config")');
    await page.waitForFunction(() => document.getElementById("viewer-wrapper").scrollTop > 0);
    const top = await page.evaluate(() => {
      const heading = document.getElementById("configuration").closest("h2");
      const wrapper = document.getElementById("viewer-wrapper");
      return Math.abs(heading.getBoundingClientRect().top - wrapper.getBoundingClientRect().top);
    });
    assert.ok(top < 60, `heading ${top}px from the top`);

    // Another document's anchor: the document opens at that heading.
    await Promise.all([page.waitForURL(/file=docs%2Fintro\.md#setup$/), page.click('#viewer a:text("intro setup")')]);
    await page.waitForSelector("#viewer h2 #setup", { state: "attached" });

    // The sibling entry opens through its folder.
    await page.goto(pageURL({ file: "guide/setup.md" }));
    await page.waitForSelector("#sidebar-tree .file-entry");
    await Promise.all([page.waitForURL(/file=guide%2Fb\.md/), page.click('#sidebar-tree .file-name:text("b.md")')]);
    await page.waitForSelector("#viewer h1");
    assert.equal(await page.textContent("#viewer h1"), "Guide B");
    assert.deepEqual(violations, []);
    await page.close();
  });

  const linuxPathsOnly = UNDER_WINE && "a Linux absolute path names no file for the Windows program";
  test("images of a document named by absolute path", { skip: linuxPathsOnly }, async () => {
    const absolute = path.join(fs.realpathSync(suite.dir), "guide", "b.md");
    const page = await openPage(suite.context, { file: absolute });
    const src = await page.getAttribute("#viewer img", "src");
    assert.equal(src, "/api/file?file=" + encodeURIComponent(path.join(path.dirname(absolute), "img", "x.png")));
    await page.waitForFunction(() => document.querySelector("#viewer img").naturalWidth === 1);
    await page.close();
  });

  test("a new search starts at its first match however it is started", async () => {
    const page = await openPage(suite.context, { file: "extra/notes.md" });
    const status = () => page.textContent("#search-status");
    const activeIsFirst = () =>
      page.evaluate(() => document.querySelector("mark.search-highlight") === document.querySelector("mark.search-highlight-active"));
    // Typing.
    await typeSearch(page, "svg");
    assert.equal(await status(), "1 / 3");
    assert.equal(await activeIsFirst(), true);
    // Enter after typing shows the first match; the next Enter steps on.
    await typeSearch(page, "SVG");
    await page.press("#search-input", "Enter");
    assert.equal(await status(), "1 / 3");
    assert.equal(await activeIsFirst(), true);
    await page.press("#search-input", "Enter");
    assert.equal(await status(), "2 / 3");
    // The magnifier likewise.
    await typeSearch(page, "Svg");
    await page.click("#search-submit-btn");
    assert.equal(await status(), "1 / 3");
    await page.click("#search-submit-btn");
    assert.equal(await status(), "2 / 3");
    await page.close();
  });

  test("footnotes and task lists", async () => {
    const page = await openPage(suite.context, { file: "extra/notes.md" });
    assert.doesNotMatch(await page.textContent("#viewer"), /\[\^1\]/);
    assert.equal(await page.getAttribute("#viewer sup.footnote-ref a", "href"), "#fn-1");
    assert.match(await page.textContent("#viewer section.footnotes #fn-1"), /Scalable vector graphics/);
    const styled = await page.evaluate(() => {
      const notes = getComputedStyle(document.querySelector("#viewer section.footnotes"));
      const body = getComputedStyle(document.querySelector("#viewer p"));
      return { rule: notes.borderTopStyle, smaller: parseFloat(notes.fontSize) < parseFloat(body.fontSize) };
    });
    assert.deepEqual(styled, { rule: "solid", smaller: true });
    // The reference leads to its note.
    await page.click("#viewer sup.footnote-ref a");
    await page.waitForFunction(() => document.querySelector("#fn-1").matches(":target"));

    const bullets = await page.$$eval("#viewer li", (items) =>
      items.map((li) => [li.textContent.trim(), getComputedStyle(li).listStyleType]),
    );
    assert.deepEqual(bullets.slice(0, 3), [
      ["open task", "none"],
      ["closed task", "none"],
      ["plain item", "disc"],
    ]);
    await page.close();
  });

  test("a failing list shows the sidebar error and keeps the document", async () => {
    const page = await suite.context.newPage();
    await page.route("**/api/list**", (route) => route.fulfill({ status: 500, body: "x\n" }));
    await page.goto(pageURL({ file: "README.md" }));
    await page.waitForSelector("#sidebar-tree .sidebar-error");
    assert.equal(
      await page.textContent("#sidebar-tree .sidebar-error"),
      "エラー: ファイル一覧の取得に失敗しました",
    );
    assert.equal(await page.textContent("#viewer h1"), "Title");
    await page.close();
  });

  test("menu bar: about dialog, suite.context menu disabled", async () => {
    const page = await openPage(suite.context, { file: "README.md" });
    await page.hover("#menu-more");
    await page.click("#menu-about");
    assert.equal(await page.isVisible("#about-modal"), true);
    assert.match(await page.textContent("#about-modal"), /Pagelamp について[\s\S]*1\.0\.0/);
    await page.click("#about-modal .close-btn");
    assert.equal(await page.isHidden("#about-modal"), true);
    await page.hover("#menu-more");
    await page.click("#menu-about");
    await page.mouse.click(5, 5);
    assert.equal(await page.isHidden("#about-modal"), true);
    const prevented = await page.evaluate(() => {
      const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      document.body.dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(prevented, true);
    await page.close();
  });

  test("the rendered page is not blank", async () => {
    const blank = await suite.context.newPage();
    await blank.setContent("<html><body style='background:#fafafa'></body></html>");
    const blankShot = await blank.screenshot();
    await blank.close();
    const page = await openPage(suite.context, { file: "README.md" });
    const shot = await page.screenshot({ path: path.join(os.tmpdir(), "pagelamp-page.png") });
    assert.ok(shot.length > blankShot.length * 4, `screenshot ${shot.length} vs blank ${blankShot.length}`);
    await page.close();
  });
});

describe("cross-document search", () => {
  const suite = serveForSuite("pagelamp-search-", SEARCH_DOCS, { file: "B.md" });

  test("visits the next documents, alerts and returns to the start", async () => {
    const page = await openPage(suite.context, { file: "B.md" });
    const visited = [];
    page.on("framenavigated", (frame) => {
      if (frame === page.mainFrame()) visited.push(Object.fromEntries(new URL(frame.url()).searchParams));
    });
    const alerts = [];
    page.on("dialog", async (dialog) => {
      alerts.push(dialog.message());
      await dialog.accept();
    });
    await page.check("#search-all-files");
    await typeSearch(page, "zeta");
    await page.press("#search-input", "Enter");
    await page.waitForFunction(
      () => new URLSearchParams(location.search).get("searchAll") === "false",
      null,
      { timeout: 15000 },
    );
    await page.waitForSelector("#sidebar-tree .file-entry");
    assert.deepEqual(
      visited.map((q) => q.file),
      ["C.md", "A.md", "B.md"],
    );
    assert.deepEqual(visited[0], { file: "C.md", q: "zeta", searchAll: "true", dir: "next", from: "B.md" });
    assert.deepEqual(visited[2], { file: "B.md", q: "zeta", searchAll: "false" });
    assert.deepEqual(alerts, [
      "すべてのドキュメントを検索しましたが、これ以上の一致は見つかりませんでした。",
    ]);
    assert.equal(await page.inputValue("#search-input"), "zeta");
    assert.equal(await page.isChecked("#search-all-files"), false);
    await page.close();
  });

  test("a search started in a document with a match shows it before going on", async () => {
    const page = await openPage(suite.context, { file: "B.md" });
    await page.check("#search-all-files");
    await typeSearch(page, "text");
    await page.press("#search-input", "Enter");
    assert.equal(await page.textContent("#search-status"), "1 / 1");
    assert.equal(fileParam(page), "B.md");
    await Promise.all([page.waitForURL(/file=C\.md/), page.press("#search-input", "Enter")]);
    await page.waitForSelector("mark.search-highlight-active");
    assert.equal(await page.textContent("#search-status"), "1 / 1");
    await page.close();
  });

  test("a match in another document becomes current, the last one going backwards", async () => {
    const page = await openPage(suite.context, { file: "B.md" });
    await page.check("#search-all-files");
    await typeSearch(page, "text");
    assert.equal(await page.textContent("#search-status"), "1 / 1");
    await Promise.all([page.waitForURL(/file=A\.md/), page.click("#search-prev")]);
    await page.waitForSelector("mark.search-highlight-active");
    const query = Object.fromEntries(new URL(page.url()).searchParams);
    assert.deepEqual(query, { file: "A.md", q: "text", searchAll: "true", dir: "prev", from: "B.md" });
    assert.equal(await page.isChecked("#search-all-files"), true);
    assert.equal(await page.textContent("#search-status"), "1 / 1");
    await page.close();
  });
});

describe("toolbar without an emoji font", () => {
  const suite = serveForSuite("pagelamp-fonts-", { "README.md": "# Fonts\n" }, {
    prepare(dir) {
      // The system's fonts with every emoji font refused, as on a desktop without one.
      const fontconfig = path.join(dir, "fonts.conf");
      fs.writeFileSync(
        fontconfig,
        [
          '<?xml version="1.0"?>',
          '<!DOCTYPE fontconfig SYSTEM "fonts.dtd">',
          "<fontconfig>",
          '  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>',
          "  <selectfont><rejectfont>",
          "    <glob>*[Ee]moji*</glob>",
          '    <pattern><patelt name="color"><bool>true</bool></patelt></pattern>',
          "  </rejectfont></selectfont>",
          "</fontconfig>",
          "",
        ].join("\n"),
      );
      return { env: { ...process.env, FONTCONFIG_FILE: fontconfig } };
    },
  });

  test("every toolbar symbol is drawn", async () => {
    const page = await openPage(suite.context, { file: "README.md" });
    // A character no font has draws the same empty box as an unassigned one.
    const undrawn = await page.evaluate(() => {
      const canvas = document.createElement("canvas");
      canvas.width = 48;
      canvas.height = 48;
      const ctx = canvas.getContext("2d");
      const draw = (ch, family) => {
        ctx.clearRect(0, 0, 48, 48);
        ctx.font = "32px " + family;
        ctx.fillText(ch, 4, 36);
        return ctx.getImageData(0, 0, 48, 48).data.join(",");
      };
      const missing = [];
      for (const control of document.querySelectorAll("#menu-bar button, #search-bar button, #search-bar label")) {
        const family = getComputedStyle(control).fontFamily;
        const box = draw("\u0378", family);
        for (const ch of control.textContent) {
          if (ch.trim() !== "" && draw(ch, family) === box) missing.push(control.id + " " + ch);
        }
      }
      return missing;
    });
    assert.deepEqual(undrawn, []);
    for (const id of ["menu-print", "search-submit-btn"]) {
      assert.equal(await page.$eval("#" + id, (b) => b.querySelector("svg") !== null), true, id);
    }
    assert.equal(await page.textContent("#menu-print"), " 印刷");
    await page.close();
  });
});
