// plmimage serve in a real browser: Debian's headless chromium, driven by
// playwright-core, against a server this test starts on a catalogue it
// builds from the bundled photos and sections. Run by run.sh (ctest's
// browser_tests), which names the command and the chromium to use.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readdirSync, copyFileSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, basename } from "node:path";
import { chromium } from "playwright-core";

const command = process.env.PLM_CLI_PATH;
const project = process.env.PLM_PROJECT_SOURCE_DIR;
const browserPath = process.env.PLM_CHROMIUM;
const artefacts = process.env.PLM_BROWSER_ARTEFACTS;

const plmimage = (...args) => execFileSync(command, args, { encoding: "utf8" });
// A search that finds nothing exits with 1, as grep does, and prints nothing.
const search = (...args) => {
  try {
    return plmimage("search", ...args);
  } catch (error) {
    if (error.status === 1 && error.stdout === "") return "";
    throw error;
  }
};
// The paths a ranking or a search prints, one a line after a tab.
const printedPaths = (text) => text.split("\n").filter(Boolean).map((line) => line.slice(line.lastIndexOf("\t") + 1));

let folder, db, sections, server, origin, browser, page;

before(async () => {
  folder = mkdtempSync(join(tmpdir(), "plmimage-browser-"));
  const photos = join(folder, "shop", "photos");
  sections = join(folder, "shop", "sections");
  mkdirSync(photos, { recursive: true });
  mkdirSync(sections, { recursive: true });
  for (const name of readdirSync(join(project, "examples", "photos")))
    if (name.endsWith(".png")) copyFileSync(join(project, "examples", "photos", name), join(photos, name));
  const polygons = readdirSync(join(project, "examples", "sections"))
    .filter((name) => name.endsWith(".wkt") || name.endsWith(".geojson"))
    .map((name) => join(project, "examples", "sections", name));
  plmimage("section", ...polygons, "-o", sections);
  db = join(folder, "shop.db");
  plmimage("index", "--db", db, join(folder, "shop"));

  server = spawn(command, ["serve", "--db", db, "--listen", "127.0.0.1:0"], { stdio: ["ignore", "pipe", "inherit"] });
  origin = await new Promise((resolve, reject) => {
    let seen = "";
    server.stdout.on("data", (chunk) => {
      seen += chunk;
      const found = seen.match(/http:\/\/127\.0\.0\.1:\d+/);
      if (found) resolve(found[0]);
    });
    server.on("exit", (code) => reject(new Error("plmimage serve ended with " + code)));
  });

  // Playwright passes --no-sandbox itself; the rest keeps a closed network quiet.
  browser = await chromium.launch({
    executablePath: browserPath,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  await page.goto(origin + "/");
  await page.waitForSelector("#facets button");
});

after(async () => {
  if (browser) await browser.close();
  if (server && server.exitCode === null) {
    const ended = new Promise((resolve) => server.on("exit", resolve));
    server.kill("SIGTERM");
    assert.equal(await ended, 0);
  }
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const gridFiles = () => page.$$eval("#grid .tile", (tiles) => tiles.map((t) => t.dataset.file));
const nearestFiles = () => page.$$eval("#nearest .tile", (tiles) => tiles.map((t) => t.dataset.file));
const facetCounts = () =>
  page.$$eval("#facets button", (buttons) => buttons.map((b) => [b.dataset.name, Number(b.querySelector(".count").textContent)]));

test("facets count the pictures that have each colour as a main colour", async () => {
  const counts = await facetCounts();
  assert.ok(counts.length >= 8);
  for (const [name, count] of counts)
    assert.equal(count, printedPaths(search("--db", db, "--colour", name + ":1")).length, name);
  assert.equal((await gridFiles()).length, printedPaths(search("--db", db, "--colour", "black:0")).length);
});

test("a facet chosen from the keyboard narrows the grid to what search lists", async () => {
  const red = page.locator('#facets button[data-name="red"]');
  await red.focus();
  await page.keyboard.press("Enter");
  await page.waitForSelector('#facets button[data-name="red"][aria-pressed="true"]');
  assert.deepEqual(await gridFiles(), printedPaths(search("--db", db, "--colour", "red:1")));
  // The focus stays on the colour, so that the next Tab goes on from there.
  assert.equal(await page.evaluate(() => document.activeElement.dataset.name), "red");
  // A least share of 40 narrows it further.
  await page.fill("#least", "40");
  await page.dispatchEvent("#least", "change");
  await page.waitForFunction(() => document.querySelector("#status").textContent.includes("40%"));
  assert.deepEqual(await gridFiles(), printedPaths(search("--db", db, "--colour", "red:40")));
  if (artefacts) await page.screenshot({ path: join(artefacts, "serve-red.png"), fullPage: true });
  // Chosen again: every picture.
  await red.click();
  await page.waitForSelector('#facets button[data-name="red"][aria-pressed="false"]');
  await page.fill("#least", "1");
  await page.dispatchEvent("#least", "change");
});

test("a click on a section picture lists what similar --db lists", async () => {
  const gear = page.locator('#grid .tile[data-file$="/gear.png"]');
  await gear.click();
  await page.waitForSelector("#nearest .tile");
  assert.deepEqual(await nearestFiles(),
    printedPaths(plmimage("similar", join(sections, "gear.png"), "--db", db, "--top", "10")));
  assert.match(await page.textContent("#detail-body"), /Main colours: black/);
  const preview = await page.$eval("#detail img.large", (img) => [img.complete, img.naturalWidth]);
  assert.deepEqual(preview, [true, 200]);
  if (artefacts) await page.screenshot({ path: join(artefacts, "serve-gear.png"), fullPage: true });
  // Escape closes the picture and gives the focus back to its tile.
  await page.keyboard.press("Escape");
  assert.equal(await page.isHidden("#detail"), true);
  assert.match(await page.evaluate(() => document.activeElement.dataset.file || ""), /\/gear\.png$/);
});

test("an uploaded WKT section and an uploaded picture find their sections", async () => {
  await page.fill("#wkt", readFileSync(join(project, "examples", "sections", "ibeam.wkt"), "utf8"));
  await page.click("#upload button");
  // The list is emptied when the upload starts and filled with its answer.
  await page.waitForFunction(() => document.querySelector("#detail-title").textContent === "Uploaded section" &&
    document.querySelectorAll("#nearest .tile").length > 0);
  assert.equal(basename((await nearestFiles())[0]), "ibeam.png");

  await page.setInputFiles("#picture", join(sections, "tube.png"));
  await page.click("#upload button");
  await page.waitForFunction(() => document.querySelector("#nearest .tile")?.dataset.file.endsWith("/tube.png"));
  assert.equal(basename((await nearestFiles())[0]), "tube.png");
});

test("on a phone's width nothing runs off the side", async () => {
  await page.setViewportSize({ width: 375, height: 800 });
  await page.click("#close");
  const [scrollWidth, innerWidth] = await page.evaluate(() => [document.documentElement.scrollWidth, innerWidth]);
  assert.ok(scrollWidth <= innerWidth, scrollWidth + " > " + innerWidth);
  if (artefacts) await page.screenshot({ path: join(artefacts, "serve-phone.png"), fullPage: true });
});
