// The phone in the pocket: a workout in Debian's headless Chromium with the browser's own
// background throttling on (a page hidden behind another tab, or frozen), each case in a
// browser of its own, all at once. In every case the tones scheduled on the audio clock for
// the stalled time are those of the terminal edition's run of the same key presses (the
// program on the simulated host, built natively from the same sources), none twice, none
// late, and the screen after the return is the model's at that time.
//   node pocket_test.mjs SITE BUILD
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  ROOT, CYCLES_PER_SECOND, BACKGROUND_FLAGS, expect, finish, sleep, freePort, startServer, stopServer, launchBrowser,
  ready, screen, waitScreen, chromiumVersion,
} from './harness.mjs';

const [site, build] = process.argv.slice(2).map((p) => path.resolve(p));
const screens = path.join(site, 'screens');
fs.mkdirSync(screens, { recursive: true });

// ---- the reference: the program on the simulated host, natively ----

// Compiled from the sources of the libraries the program is made of, a few at a time.
async function buildReference() {
  const out = path.join(build, 'reference');
  const exe = path.join(out, 'cue_reference');
  const dirs = ['console', 'console/sim', 'program', 'elements', 'screens', 'workout', 'flow'];
  const sources = [path.join(ROOT, 'web/test/cue_reference.cpp'),
    ...dirs.flatMap((d) => fs.readdirSync(path.join(ROOT, 'src', d)).filter((f) => f.endsWith('.cpp')).map((f) => path.join(ROOT, 'src', d, f)))];
  const newest = Math.max(...sources.map((f) => fs.statSync(f).mtimeMs),
    ...dirs.flatMap((d) => fs.readdirSync(path.join(ROOT, 'src', d)).map((f) => fs.statSync(path.join(ROOT, 'src', d, f)).mtimeMs)));
  if (fs.existsSync(exe) && fs.statSync(exe).mtimeMs > newest) return exe;
  fs.mkdirSync(out, { recursive: true });
  const objects = [];
  const queue = [...sources];
  const compile = async () => {
    for (let src; (src = queue.shift());) {
      const obj = path.join(out, `${path.relative(ROOT, src).replaceAll('/', '_')}.o`);
      objects.push(obj);
      await new Promise((resolve, reject) => {
        const p = spawn('g++', ['-std=c++20', '-O1', '-c', '-I', path.join(ROOT, 'src'), src, '-o', obj], { stdio: 'inherit' });
        p.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`g++ ${src} failed`))));
      });
    }
  };
  await Promise.all([compile(), compile(), compile(), compile()]);
  execFileSync('g++', ['-o', exe, ...objects]);
  return exe;
}

function reference(exe, presses, endMs, atMs) {
  const input = presses.map((p) => `${p.at} ${p.kind} ${p.text.length ? p.text.map((b) => b.toString(16).padStart(2, '0')).join('') : '-'}\n`).join('');
  const args = [String(endMs / 1000), ...atMs.map((ms) => String(ms / 1000))];
  return JSON.parse(execFileSync(exe, args, { input, maxBuffer: 1 << 28 }).toString());
}

// ---- using the page ----

const ms = (cycles) => (cycles * 1000) / CYCLES_PER_SECOND;
const audible = (t) => t[2] < 20000;

// To the custom settings and SPACE: 3 sets of 10 repetitions, power 4, return 2, rests of
// 60 (the exercise of set 1 from about 10 s after SPACE to 80 s, its rest to about 142 s).
async function startWorkout(page) {
  await page.tap('#cells');
  await waitScreen(page, 'the title', (rows) => rows[8][10] === '\u2588');
  await page.keyboard.press('F1');
  await waitScreen(page, 'the presets', (rows) => rows[0].startsWith('Pre-set Choices'));
  await page.keyboard.press('Escape');
  await waitScreen(page, 'the custom settings', (rows) => rows.some((r) => r.includes('Increases')));
  await page.keyboard.press(' ');
  await waitScreen(page, 'the countdown', (rows) => rows[1].includes('COUNT DOWN'), 5000);
  return (await screen(page)).ms;
}

const visibility = (page) => page.evaluate(() => document.visibilityState);

// Another tab in front: the page is hidden, and the browser throttles it as it likes.
async function hide(page, cover) {
  await cover.bringToFront();
  await page.waitForFunction(() => document.visibilityState === 'hidden', { timeout: 5000 });
  return (await screen(page)).ms;
}

// Back in front: resolves to when the page saw it, and the screen at the first frame after.
async function show(page) {
  await page.evaluate(() => { window.testShown = null; });
  await page.bringToFront();
  await page.waitForFunction(() => window.testShown && window.testShown.frame, { timeout: 5000 });
  return page.evaluate(() => window.testShown);
}

// The page's sound as it stands on the audio clock: each tone scheduled and not taken back.
function scheduled(records) {
  return records.filter((r) => r.at !== null && r.cancelledMs === null);
}

// ---- the checks of one case ----

async function check(name, page, exe, stall, returned) {
  const tones = await page.evaluate(() => veldoDebug.tones());
  const presses = await page.evaluate(() => veldoDebug.presses());
  const audio = await page.evaluate(() => veldoDebug.audio());
  const fc = await page.evaluate(() => veldoDebug.forecast());
  const now = (await screen(page)).ms;
  const shownAt = returned.snapshot.ms;
  // Run on past the stall: a tone played in the foreground is queued only when it starts.
  const ref = reference(exe, presses, Math.max(now, stall[1]) + 5000, [shownAt, shownAt - 25, shownAt - 50]);
  fs.writeFileSync(path.join(screens, `pocket-${name}.json`), JSON.stringify({ presses, tones, fc, now, stall, returned, ref: ref.tones }));

  expect(audio.state === 'running' || audio.asleep, `${name}: Web Audio running (${audio.state})`);
  expect(fc.misses === 0 && fc.errors.length === 0, `${name}: the program's own tones all as its forecast gave them (${fc.misses} not, ${fc.errors.length} refused)`);
  const [from, to] = stall;
  const inStall = (startMs) => startMs >= from && startMs < to;
  const want = ref.tones.filter((t) => audible(t) && inStall(ms(t[0])));
  const got = scheduled(tones).filter((r) => r.frequency < 20000 && inStall(r.startMs));
  const key = (start, end, f) => `${start}:${end}:${f}`;
  const wantKeys = want.map((t) => key(t[0], t[1], t[2]));
  const gotKeys = got.map((r) => key(r.start, r.end, r.frequency));
  const missing = wantKeys.filter((k) => !gotKeys.includes(k)), extra = gotKeys.filter((k) => !wantKeys.includes(k));
  expect(want.length > 0 && missing.length === 0 && extra.length === 0,
    `${name}: the ${want.length} tones of the ${((to - from) / 1000).toFixed(0)} s stalled, as the reference plays them (${missing.length} missing, ${extra.length} more)` +
    `${missing.length + extra.length ? `: ${[...missing.map((k) => `missing ${k}`), ...extra.map((k) => `more ${k} ${JSON.stringify(got.find((r) => key(r.start, r.end, r.frequency) === k))}`)].slice(0, 4).join('; ')}` : ''}`);
  const starts = scheduled(tones).map((r) => r.start);
  expect(new Set(starts).size === starts.length, `${name}: no tone scheduled twice (${starts.length} tones)`);
  const late = got.filter((r) => !(r.lead > 0));
  expect(late.length === 0, `${name}: none late: each scheduled ahead of its time (lead ${Math.min(...got.map((r) => r.lead)).toFixed(1)} s at least)`);
  const off = Math.max(...got.map((r) => Math.abs(r.at - (r.offset + audio.latency + r.startMs / 1000)) + Math.abs(r.until - r.at - r.lengthMs / 1000)));
  expect(off < 0.001, `${name}: each at its start and of its length on the audio clock, to 1 ms (worst ${(off * 1000).toExponential(1)} ms)`);
  const lead = Math.min(...got.map((r) => r.lead));
  // How far ahead the sound stood at its lowest: just before each forecast, and at the
  // return, while the workout had tones left to play.
  const lastTone = ms(Math.max(...ref.tones.map((t) => t[1])));
  const made = fc.forecasts.filter((f) => f.ms < to).sort((a, b) => a.ms - b.ms);
  let ahead = Infinity;
  for (let k = 0; k < made.length; ++k) {
    const next = k + 1 < made.length ? made[k + 1].ms : to;
    if (next >= from && next < lastTone) ahead = Math.min(ahead, ms(Math.max(...made.slice(0, k + 1).map((f) => f.until))) - next);
  }
  expect(ahead >= 120000, `${name}: the sound at least 2 minutes ahead all through the stall, or to the workout's end (${Number.isFinite(ahead) ? `${(ahead / 1000).toFixed(0)} s at least` : 'to the end'})`);
  const codes = returned.codes;
  const same = [shownAt, shownAt - 25, shownAt - 50].some((t) => {
    const rows = ref.screens[String(t / 1000)] || ref.screens[Object.keys(ref.screens).find((k) => Math.abs(+k - t / 1000) < 1e-9)];
    return rows && rows.flat().every((c, i) => c === codes[i]);
  });
  const frame = returned.frame - returned.visible;
  expect(same, `${name}: the screen at the first frame after the return (${frame.toFixed(1)} ms after visibilitychange) is the model's at ${(shownAt / 1000).toFixed(3)} s`);
  const leads = scheduled(tones).filter((r) => r.frequency < 20000).map((r) => r.lead).sort((a, b) => a - b);
  return { name, stalledS: (to - from) / 1000, tones: want.length, minLeadS: lead, frameMs: frame, forecasts: fc.forecasts,
    aheadS: ahead / 1000, leads, wakes: await page.evaluate(() => veldoDebug.waits()) };
}

// ---- the cases ----

async function runCase(origin, exe, name, body) {
  const { browser, close } = await launchBrowser({ without: BACKGROUND_FLAGS });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.evaluateOnNewDocument(() => {
      document.addEventListener('visibilitychange', () => {
        if (document.visibilityState !== 'visible' || window.testShown !== null) return;
        const s = window.testShown = { visible: veldoDebug.screen().ms, frame: null };
        requestAnimationFrame(() => { s.codes = veldoDebug.codes(); s.snapshot = veldoDebug.screen(); s.frame = s.snapshot.ms; });
      });
    });
    await page.goto(origin);
    await ready(page);
    const cover = await browser.newPage();
    await page.bringToFront();
    const t0 = await startWorkout(page);
    const result = await body({ page, cover, t0 });
    await page.screenshot({ path: path.join(screens, `pocket-${name}.png`) });
    const out = await check(name, page, exe, result.stall, result.returned);
    for (const c of result.checks || []) expect(c.ok, `${name}: ${c.what}`);
    expect(errors.length === 0, `${name}: no errors on the page${errors.length ? `: ${errors.join('; ')}` : ''}`);
    return out;
  } finally {
    await close();
  }
}

// Waits until model time `t` ms on the page's clock (as node sees it, roughly).
const until = async (page, t) => { const now = (await screen(page)).ms; if (t > now) await sleep(t - now); };

const cases = {
  // Hidden 30 s during the exercise of set 1.
  'hidden-30s': async ({ page, cover, t0 }) => {
    await until(page, t0 + 20000);
    const from = await hide(page, cover);
    await sleep(30000);
    expect((await visibility(page)) === 'hidden', 'hidden-30s: hidden meanwhile');
    const returned = await show(page);
    return { stall: [from, returned.visible], returned };
  },
  // Hidden 400 s from the exercise through both rests to the end, long enough for the
  // browser's intensive throttling (once a minute, after five minutes hidden).
  'hidden-400s': async ({ page, cover, t0 }) => {
    await until(page, t0 + 30000);
    const from = await hide(page, cover);
    await sleep(400000);
    const returned = await show(page);
    const wakes = await page.evaluate((f) => veldoDebug.waits(f), from);
    const gaps = wakes.slice(1).map((w, i) => w.ms - wakes[i].ms);
    // The sound sleeps a few seconds after the workout's last tone, by a timer that the
    // hidden page's throttling may hold back to its next wake-up: in front, it has come.
    await page.waitForFunction(() => veldoDebug.audio().asleep, { timeout: 8000 }).catch(() => {});
    const audio = await page.evaluate(() => veldoDebug.audio());
    const title = await page.evaluate(() => veldoDebug.lockScreen());
    return { stall: [from, returned.visible], returned, checks: [
      { ok: true, what: `woken ${wakes.length} times while hidden, at most ${(Math.max(...gaps) / 1000).toFixed(1)} s apart; longest catch-up ${Math.max(...wakes.map((w) => w.busy)).toFixed(1)} ms` },
      { ok: audio.state === 'suspended' && audio.asleep, what: `the sound asleep at the quit prompt (${audio.state})` },
      { ok: title === '', what: 'nothing on the lock screen after the workout' },
    ] };
  },
  // Frozen 30 s in the exercise (the page hidden first, as a browser freezes only those).
  'frozen-30s': async ({ page, cover, t0 }) => {
    await until(page, t0 + 20000);
    const from = await hide(page, cover);
    const cdp = await page.createCDPSession();
    await cdp.send('Page.setWebLifecycleState', { state: 'frozen' });
    await sleep(30000);
    await cdp.send('Page.setWebLifecycleState', { state: 'active' });
    const returned = await show(page);
    return { stall: [from, returned.visible], returned };
  },
  // F1 in the rest of set 1 while hidden: the rest is skipped, the next countdown begins.
  'f1-hidden': async ({ page, cover, t0 }) => {
    await waitScreen(page, 'the rest', (rows) => rows[1].includes('SECOND REST'), 120000);
    const restTitle = await page.evaluate(() => veldoDebug.lockScreen());
    await sleep(3000);
    const from = await hide(page, cover);
    await sleep(10000);
    await page.keyboard.press('F1');
    const pressed = (await page.evaluate(() => veldoDebug.presses())).at(-1);
    await sleep(20000);
    const returned = await show(page);
    const fc = await page.evaluate(() => veldoDebug.forecast());
    const after = fc.forecasts.find((f) => f.from === pressed.at);
    const rows = returned.snapshot.rows;
    return { stall: [from, returned.visible], returned, checks: [
      { ok: restTitle === 'Set 1 of 3 · rest', what: `the lock screen says "${restTitle}" in the rest` },
      { ok: after && after.ms - ms(pressed.at) < 50, what: `the future after F1 scheduled ${after ? (after.ms - ms(pressed.at)).toFixed(1) : '-'} ms after it` },
      { ok: rows[1].includes(' SET  2 of  3 '), what: 'set 2 under way on return' },
    ] };
  },
  // F1 right after coming back from 30 s hidden in the exercise: the quit prompt.
  'f1-return': async ({ page, cover, t0 }) => {
    await until(page, t0 + 20000);
    const exercise = await page.evaluate(() => veldoDebug.lockScreen());
    const from = await hide(page, cover);
    await sleep(30000);
    const returned = await show(page);
    await page.keyboard.press('F1');
    const prompt = await waitScreen(page, 'the quit prompt', (rows) => rows[13].includes('F1 exits program'), 3000);
    await sleep(1000);
    const tones = scheduled(await page.evaluate(() => veldoDebug.tones()));
    const pressed = (await page.evaluate(() => veldoDebug.presses())).at(-1);
    const after = tones.filter((r) => r.start > pressed.at + 0.5 * CYCLES_PER_SECOND);
    return { stall: [from, returned.visible], returned, checks: [
      { ok: exercise === 'Set 1 of 3 · exercise', what: `the lock screen says "${exercise}" in the exercise` },
      { ok: after.length === 0, what: `no tone of the workout left after F1 (${after.length})` },
      { ok: prompt.ms - ms(pressed.at) < 200, what: 'the quit prompt at once' },
    ] };
  },
};

async function main() {
  const exe = await buildReference();
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}/`;
  const server = await startServer(site, port);
  console.log(`${chromiumVersion()}, at ${origin}, ${Object.keys(cases).length} cases at once`);
  const began = Date.now();
  let results = [];
  try {
    const only = process.env.POCKET_CASES ? process.env.POCKET_CASES.split(',') : Object.keys(cases);
    results = await Promise.all(Object.entries(cases).filter(([name]) => only.includes(name)).map(([name, body]) => runCase(origin, exe, name, body).catch((e) => {
      expect(false, `${name}: ${e.message}`);
      return null;
    })));
  } finally {
    await stopServer(server);
  }
  console.log('\nfigures');
  for (const r of results.filter(Boolean)) {
    const spent = r.forecasts.map((f) => f.spentMs);
    const q = (p) => r.leads[Math.min(r.leads.length - 1, Math.floor(p * r.leads.length))];
    const busy = r.wakes.map((w) => w.busy);
    console.log(`  ${r.name.padEnd(12)} stalled ${r.stalledS.toFixed(0).padStart(4)} s, ${String(r.tones).padStart(4)} tones in it; ` +
      `first frame ${r.frameMs.toFixed(1)} ms after visibilitychange; sound ahead ${Number.isFinite(r.aheadS) ? `${r.aheadS.toFixed(0)} s` : 'to the end'} at least`);
    console.log(`  ${''.padEnd(12)} lead of the workout's ${r.leads.length} tones: ${q(0).toFixed(3)} s least, ${q(0.5).toFixed(1)} s median, ${q(1).toFixed(1)} s most; ` +
      `${spent.length} forecasts of ${Math.min(...spent).toFixed(1)} to ${Math.max(...spent).toFixed(1)} ms; longest wake-up ${Math.max(...busy).toFixed(1)} ms`);
  }
  console.log(`  all cases in ${((Date.now() - began) / 1000).toFixed(0)} s`);
  finish('pocket-test');
}

main().catch((e) => { console.error(e); process.exit(1); });
