// The host contract on the browser host: the checks of tests/console/host_contract.cpp,
// built with Emscripten (veldo_host_contract), run in the page's own modules in Debian's
// headless Chromium, with keys pressed as key events on the page.
//   node host_contract.mjs SITE WASM_BUILD
import fs from 'node:fs';
import path from 'node:path';
import { expect, finish, sleep, freePort, startServer, stopServer, launchBrowser } from './harness.mjs';

const [site, build] = process.argv.slice(2).map((p) => path.resolve(p));
const PAGE = '/host-contract.html';

// Replaces `from` in `text`, which must hold it: a page that changed its scripts would run
// the program in place of the checks.
function swap(text, from, to) {
  if (!text.includes(from)) throw new Error(`index.html no longer holds ${from}`);
  return text.replace(from, to);
}

// The site's page with the program swapped for the checks: the same canvas, keys and waits.
const page_html = swap(swap(fs.readFileSync(path.join(site, 'index.html'), 'utf8'),
  '<script type="module" src="page/main.js"></script>', `<script type="module">
import { Module } from './page/program.js';
import './page/keys.js';
import { screen } from './page/cells.js';
import { shownTextPhase } from './page/canvas.js';
const results = [];
const tones = [];
const tone = Module.veldoPage.tone;
Module.veldoPage.tone = (start, end, frequency) => { tones.push([start, end, frequency]); tone(start, end, frequency); };
Module.hostContract = {
  results, tones, done: false,
  type(letters, afterMs) {
    setTimeout(() => { for (const key of letters) window.dispatchEvent(new KeyboardEvent('keydown', { key })); }, afterMs);
  },
  shows(row, text) {
    let s = '';
    for (let c = 0; c < text.length; ++c) {
      const i = 2 * ((row - 1) * 80 + c);
      const blank = screen.cells[i] === 0 || ((screen.cells[i + 1] & 0x80) !== 0 && !shownTextPhase());
      s += String.fromCodePoint(screen.glyphs[blank ? 32 : screen.cells[i]]);
    }
    return s === text;
  },
  result(name, failures) { results.push({ name, failures: failures ? failures.trimEnd().split('\\n') : [] }); },
};
window.Module = Module;
</script>`), 'src="veldo.js"', 'src="veldo_host_contract.js"');
const served = {
  [PAGE]: { contentType: 'text/html', body: page_html },
  '/veldo_host_contract.js': { contentType: 'text/javascript', body: fs.readFileSync(path.join(build, 'veldo_host_contract.js')) },
  '/veldo_host_contract.wasm': { contentType: 'application/wasm', body: fs.readFileSync(path.join(build, 'veldo_host_contract.wasm')) },
};

const port = await freePort();
const server = await startServer(site, port);
const { browser, close } = await launchBrowser();
try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => expect(false, `the page threw: ${e.message}`));
  await page.setRequestInterception(true);
  page.on('request', (r) => {
    const file = served[new URL(r.url()).pathname];
    if (file) r.respond({ status: 200, ...file }); else r.continue();
  });
  await page.goto(`http://127.0.0.1:${port}${PAGE}`);
  await page.waitForFunction(() => window.Module && Module.hostContract && Module.hostContract.done, { timeout: 60000 });
  const results = await page.evaluate(() => Module.hostContract.results);
  expect(results.length > 0, 'the checks ran');
  for (const { name, failures } of results) expect(failures.length === 0, `${name}${failures.map((f) => `\n      ${f}`).join('')}`);
} finally {
  await close();
  await stopServer(server);
}
await sleep(0);
finish('host contract on the browser host');
