// What every browser test of the page shares: the built site served on a free port, Debian's
// Chromium driven by puppeteer-core, the cue table, and the page's test view (veldoDebug)
// read from node. Checks are reported with expect() and summed up by finish().
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(HERE, '..', '..');

export const CYCLES_PER_SECOND = 1193182;
export const TICK_MS = (65536 * 1000) / CYCLES_PER_SECOND;
export const STEP_MS = (2048 * 1000) / CYCLES_PER_SECOND;

export const SIZES = {
  desktop: { width: 1280, height: 800, deviceScaleFactor: 1, hasTouch: true },
  'small-phone': { width: 360, height: 640, deviceScaleFactor: 2, hasTouch: true },
  phone: { width: 390, height: 844, deviceScaleFactor: 3, hasTouch: true },
  'phone-landscape': { width: 844, height: 390, deviceScaleFactor: 3, hasTouch: true },
};

// The flags with which puppeteer keeps a hidden page's timers and renderer at full speed.
// A test of what a user's browser does to a page in the background launches without them.
export const BACKGROUND_FLAGS = ['--disable-background-timer-throttling', '--disable-backgrounding-occluded-windows',
  '--disable-renderer-backgrounding', '--disable-ipc-flooding-protection'];

// ---- checks ----

const failures = [];
export function expect(ok, what) {
  if (!ok) failures.push(what);
  console.log(`  ${ok ? 'ok  ' : 'FAIL'} ${what}`);
  return ok;
}

// Prints the failed checks and ends the process: 1 when any failed.
export function finish(name) {
  if (failures.length) {
    console.log(`\n${failures.length} check(s) failed:`);
    for (const f of failures) console.log(`  ${f.split('\n')[0]}`);
    process.exit(1);
  }
  console.log(`\n${name} passed`);
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const loadCues = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));

// ---- the server and the browser ----

function onPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const n of names) {
      const p = path.join(dir, n);
      try { fs.accessSync(p, fs.constants.X_OK); return p; } catch { /* next */ }
    }
  }
  throw new Error(`none of ${names.join(', ')} on PATH`);
}

export const chromiumPath = () => process.env.CHROME_PATH || onPath(['chromium', 'chromium-browser']);

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// web/serve.py serving `site` on `port`; resolves once it listens. `extra` are more of its
// arguments.
export function startServer(site, port, extra = []) {
  const server = spawn('python3', [path.join(ROOT, 'web', 'serve.py'), site, String(port), '-q', ...extra], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    server.stdout.once('data', () => resolve(server));
    server.once('exit', (code) => reject(new Error(`the server ended with ${code}`)));
  });
}

export async function stopServer(server) {
  if (server.exitCode !== null || server.signalCode !== null) return;
  const gone = new Promise((r) => server.once('exit', r));
  server.kill();
  await gone;
}

// Headless Chromium on a fresh profile. `without` drops some of puppeteer's own flags (such
// as BACKGROUND_FLAGS), `args` adds more. Resolves to { browser, close }.
export async function launchBrowser({ without = [], args = [] } = {}) {
  const executablePath = chromiumPath();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'veldo-chromium-'));
  const all = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, ...args];
  if (process.getuid && process.getuid() === 0) all.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath, headless: true, args: all, defaultViewport: SIZES.desktop,
    ignoreDefaultArgs: without.length ? without : false });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

export const chromiumVersion = () => execFileSync(chromiumPath(), ['--version'], { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();

// ---- reading the page ----

export const ready = (page, timeout = 30000) => page.waitForFunction(() => window.veldoDebug && veldoDebug.ready(), { timeout });
export const screen = (page) => page.evaluate(() => veldoDebug.screen());
export const cell = (page, r, c) => page.evaluate((r, c) => veldoDebug.cell(r, c), r, c);
// Columns `from` .. from + n - 1 of row `r` (both from 1), as the screen shows them.
export const text = (rows, r, from, n) => rows[r - 1].slice(from - 1, from - 1 + n);

// Polls the screen until `pred(rows, snapshot)` holds; a failed check and a throw if it
// does not within `timeoutMs`.
export async function waitScreen(page, what, pred, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const s = await screen(page);
    if (pred(s.rows, s)) return s;
    if (Date.now() > end) {
      expect(false, `${what} (the screen shows:\n${s.rows.map((r) => `    |${r}|`).join('\n')})`);
      throw new Error(`no ${what}`);
    }
    await sleep(15);
  }
}

// Every present from now on, with its model time, kept in the page.
export const watchPresents = (page) => page.evaluate(() => { window.testPresents = []; veldoDebug.watch((s) => testPresents.push(s)); });
export const presents = (page) => page.evaluate(() => testPresents);
