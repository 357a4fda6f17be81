// CPU of the browser edition in Debian's headless Chromium, summed over all of Chromium's
// processes (user + system, from /proc), for a minute each: a blank page, the idle preset
// screen, and a workout (the custom settings' defaults), each in a fresh browser.
//   make web && node bench/web_cpu.mjs [SECONDS]      (prints one line per case)
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { treeCpuSeconds } from './process_cpu.mjs';
import { launchBrowser, freePort, startServer, stopServer, ready, waitScreen, sleep } from '../web/test/harness.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const SITE = path.join(ROOT, 'build-web');
const SECONDS = Number(process.argv[2] || 60);
async function run(name, origin, prepare) {
  const { browser, close } = await launchBrowser();
  try {
    const page = await browser.newPage();
    await prepare(page, origin);
    const count = () => page.evaluate(() => (window.veldoDebug ? veldoDebug.canvas().presents : 0));
    const before = await count();
    const cpu = await treeCpuSeconds(browser.process().pid, SECONDS);
    const presents = (await count()) - before;
    const seen = await page.evaluate(() => (window.veldoDebug ? {
      presents: veldoDebug.canvas().presents, audio: veldoDebug.audio().state,
      forecasts: veldoDebug.forecast().forecasts.map((f) => f.spentMs), wakes: veldoDebug.waits().length } : null));
    const more = seen ? `; ${presents} presents meanwhile, ${seen.wakes} wake-ups since load, sound ${seen.audio}` +
      (seen.forecasts.length ? `, forecasts of ${seen.forecasts.map((f) => f.toFixed(1)).join(', ')} ms` : '') : '';
    console.log(`${name.padEnd(20)} ${cpu.toFixed(2).padStart(6)} s CPU in ${SECONDS} s (${(100 * cpu / SECONDS).toFixed(1)} % of a core)${more}`);
  } finally {
    await close();
  }
}

async function toPresets(page, origin) {
  await page.goto(origin);
  await ready(page);
  await page.tap('#cells');  // sound on, as a user's first tap
  await page.keyboard.press('F1');
  await waitScreen(page, 'the presets', (rows) => rows[0].startsWith('Pre-set Choices'));
}

const port = await freePort();
const origin = `http://127.0.0.1:${port}/`;
const server = await startServer(SITE, port);
try {
  await run('blank page', origin, (page) => page.goto('about:blank'));
  await run('idle preset screen', origin, async (page) => {
    await toPresets(page, origin);
    await sleep(7000);  // the sound goes to sleep five seconds after the first tap
  });
  await run('workout', origin, async (page) => {
    await toPresets(page, origin);
    await page.keyboard.press('Escape');
    await waitScreen(page, 'the custom settings', (rows) => rows.some((r) => r.includes('Increases')));
    await page.keyboard.press(' ');
  });
} finally {
  await stopServer(server);
}
