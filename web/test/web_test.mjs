// The browser edition in Debian's headless Chromium, used as a person would: keys typed and
// buttons tapped, and what the page shows read back through its debug view (the cells, the
// tones it scheduled, the wake lock), never from pixels. Screenshots go to SITE/screens.
//   node web_test.mjs SITE CUES.json
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  ROOT, TICK_MS, STEP_MS, SIZES, expect, finish, sleep, loadCues, freePort, startServer, stopServer, launchBrowser,
  chromiumVersion, ready, screen, cell, text, waitScreen, watchPresents, presents,
} from './harness.mjs';

const [site, cuesFile] = process.argv.slice(2).map((p) => path.resolve(p));
const cues = loadCues(cuesFile);
const screens = path.join(site, 'screens');
fs.mkdirSync(screens, { recursive: true });

const SCREEN_TOLERANCE_MS = 60;  // polled from a loaded machine, as the terminal's test allows
const CUE_TOLERANCE_MS = 20;

// Where the screen and the buttons lie in the window, in CSS pixels.
const layout = (page) => page.evaluate(() => {
  const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }; };
  return { window: { width: innerWidth, height: innerHeight }, screen: box(document.getElementById('cells')),
    buttons: [...document.querySelectorAll('#buttons button')].map((b) => ({ key: b.dataset.key, ...box(b) })) };
});

// At each size: every button at least 48 CSS px each way, inside the window and clear of
// the screen, and the screen as large as its whole device pixels per cell allow.
function checkLayout(size, l) {
  const inside = (b) => b.left >= 0 && b.top >= 0 && b.right <= l.window.width + 0.5 && b.bottom <= l.window.height + 0.5;
  const apart = (a, b) => a.right <= b.left + 0.5 || b.right <= a.left + 0.5 || a.bottom <= b.top + 0.5 || b.bottom <= a.top + 0.5;
  const small = l.buttons.filter((b) => b.width < 48 || b.height < 48);
  expect(small.length === 0 && l.buttons.every((b) => inside(b) && apart(b, l.screen)),
    `${size} ${l.window.width}x${l.window.height}: the six buttons at least 48 px each way, clear of the screen (smallest ${Math.min(...l.buttons.map((b) => b.width)).toFixed(1)} x ${Math.min(...l.buttons.map((b) => b.height)).toFixed(1)})`);
  const share = (l.screen.width * l.screen.height) / (l.window.width * l.window.height);
  expect(inside(l.screen), `${size}: the screen ${l.screen.width.toFixed(0)} x ${l.screen.height.toFixed(0)} px inside the window, ${(100 * share).toFixed(0)}% of it`);
  return { size, window: l.window, screen: [Math.round(l.screen.width), Math.round(l.screen.height)], share,
    button: [Math.min(...l.buttons.map((b) => b.width)), Math.min(...l.buttons.map((b) => b.height))] };
}

async function shoot(page, name, layouts = null) {
  for (const [size, viewport] of Object.entries(SIZES)) {
    await page.setViewport(viewport);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    if (layouts) layouts.push(checkLayout(size, await layout(page)));
    // Blinking cells are caught in their visible half.
    await page.waitForFunction(() => { const b = veldoDebug.blink(); return b.on && b.msLeft > 60; }, { polling: 5 });
    const file = path.join(screens, `${name}-${size}.png`);
    await page.screenshot({ path: file });
    console.log(`  saved ${path.relative(ROOT, file)}`);
  }
  await page.setViewport(SIZES.desktop);
}

// ---- using the page ----

const type = (page, keys) => page.keyboard.type(keys, { delay: 20 });
const tap = (page, key) => page.tap(`#buttons button[data-key="${key}"]`);

// Moves the custom settings' marker to `row` with "2" and sets its value with "6" and "4",
// a few keys at a time so that the keyboard queue never fills, each group seen on screen.
async function setCustomItem(page, row, want) {
  let rows = (await screen(page)).rows;
  const markerRow = () => [14, 15, 16, 17, 18, 19].find((r) => text(rows, r, 19, 1) === '\u25A0');
  while (markerRow() !== row) {
    const from = markerRow();
    await type(page, '2');
    rows = (await waitScreen(page, `marker below row ${from}`, (rs) => text(rs, from, 19, 1) !== '\u25A0')).rows;
  }
  for (;;) {
    const value = parseInt(text(rows, row, 20, 3), 10);
    if (value === want) return;
    const n = Math.min(8, Math.abs(want - value));
    const next = value + Math.sign(want - value) * n;
    await type(page, (want > value ? '6' : '4').repeat(n));
    rows = (await waitScreen(page, `row ${row} at ${next}`, (rs) => parseInt(text(rs, row, 20, 3), 10) === next)).rows;
  }
}

async function openCustomSettings(page) {
  await waitScreen(page, 'the preset selection', (rows) => rows[0].startsWith('Pre-set Choices'));
  await page.keyboard.press('Escape');
  await waitScreen(page, 'the custom settings', (rows) => rows.some((r) => r.includes('Increases')));
}

async function customWorkout(page, { sets, reps, power, ret, rest }) {
  await setCustomItem(page, 15, sets);
  await setCustomItem(page, 16, reps);
  await setCustomItem(page, 17, power);
  await setCustomItem(page, 18, ret);
  if (rest !== undefined) await setCustomItem(page, 19, rest);
}

// Every keydown from now on, read as the page's own listener left it: a listener on window
// added after the page's runs after it, in the same dispatch. `presentsBefore` is the
// count of presents as the event began (a capture listener runs before the page's).
const recordKeys = (page) => page.evaluate(() => {
  window.testKeys = [];
  let before = null;
  window.addEventListener('keydown', () => { before = { presents: veldoDebug.canvas().presents, audio: veldoDebug.audio().state }; }, true);
  window.addEventListener('keydown', (e) => {
    testKeys.push({ key: e.key, ctrl: e.ctrlKey, alt: e.altKey, prevented: e.defaultPrevented, presentsBefore: before.presents,
      presentsAfter: veldoDebug.canvas().presents, audioBefore: before.audio, audioAfter: veldoDebug.audio().state,
      answer: veldoDebug.keys().at(-1), at: performance.now() });
  });
});
const lastKey = (page, key) => page.evaluate((key) => testKeys.findLast((k) => k.key === key), key);

// The text mirror at every present: its rows against the screen's, the big number it
// reads, and what the live region says, kept in the page.
const watchMirror = (page) => page.evaluate(() => {
  window.testMirror = { presents: 0, wrong: [], counts: [], said: [] };
  const clean = (row) => row.replace(/[\u2500-\u259F]/g, ' ').replace(/\s+/g, ' ').trim();
  const announce = document.getElementById('announce');
  veldoDebug.watch((s) => {
    ++testMirror.presents;
    const rows = [...document.querySelectorAll('#mirror > p:not([data-count])')].map((p) => p.textContent);
    const want = s.rows.map(clean);
    if (JSON.stringify(rows) !== JSON.stringify(want) && testMirror.wrong.length < 3) testMirror.wrong.push(rows.map((r, i) => [i + 1, r, want[i]]).filter(([, a, b]) => a !== b));
    const count = document.querySelector('#mirror > p[data-count]').textContent;
    if (count !== '' && testMirror.counts.at(-1) !== count) testMirror.counts.push(count);
  });
  new MutationObserver(() => testMirror.said.push(announce.textContent)).observe(announce, { childList: true, characterData: true, subtree: true });
});

// ---- checks ----

const exerciseUp = (rows) => text(rows, 2, 22, 24) === ' SET  1 of  1  - 1 REPS ';
const promptUp = (rows) => text(rows, 14, 21, 34) === ' F1 exits program SPACE continues ';
const countdownUp = (rows) => rows[1].includes('COUNT DOWN');
// The big glyph of the countdown: rows 7 to 22 from column 25.
const countGlyph = (rows) => rows.slice(6, 22).map((r) => r.slice(24, 40)).join('\n');

function firstAt(seen, pred) {
  const s = seen.find((x) => pred(x.rows));
  return s ? s.ms : null;
}

function near(got, want, tolerance, what) {
  const ok = got !== null && Math.abs(got - want) <= tolerance;
  expect(ok, `${what}: ${got === null ? 'never' : `${(got).toFixed(1)} ms`}, want ${want.toFixed(1)} ms ± ${tolerance}`);
}

// The screens of the short workout and their times, from the presents' model times.
function checkScreenTimes(seen) {
  const counts = [];
  let last = null;
  for (const s of seen) {
    if (exerciseUp(s.rows)) break;
    if (!countdownUp(s.rows)) continue;
    const g = countGlyph(s.rows);
    if (g.trim() === '' || g === last) continue;
    last = g;
    counts.push(s);
  }
  expect(counts.length === 9, `the countdown shows 9 counts (saw ${counts.length})`);
  if (counts.length !== 9) return null;
  const byCount = (k) => counts[9 - k].ms;
  const base = byCount(8);
  const first = base - byCount(9);
  expect(first >= 17 * TICK_MS - SCREEN_TOLERANCE_MS && first <= 18 * TICK_MS + SCREEN_TOLERANCE_MS,
    `count 9 lasts 17 to 18 ticks: ${first.toFixed(1)} ms`);
  for (let k = 7; k >= 4; --k) near(byCount(k) - base, 18 * (8 - k) * TICK_MS, SCREEN_TOLERANCE_MS, `count ${k} after count 8`);
  for (let k = 3; k >= 1; --k) {
    near(byCount(k) - base, (90 + 27 * (3 - k)) * TICK_MS + 307 * STEP_MS, SCREEN_TOLERANCE_MS, `count ${k} (after its siren's 24th tone) after count 8`);
  }
  const redraw = counts[1].redrawn;
  expect(redraw > 0 && redraw < 16 * 16, `a new count redraws only its changed cells (${redraw} of 2000)`);
  near(firstAt(seen, exerciseUp) - base, 171 * TICK_MS, SCREEN_TOLERANCE_MS, 'the exercise phase after count 8');
  const returnColours = seen.find((s) => exerciseUp(s.rows) && s.returnColours);
  near(returnColours ? returnColours.ms - base : null, 189 * TICK_MS, SCREEN_TOLERANCE_MS, 'the return half after count 8');
  const prompt = firstAt(seen, promptUp);
  near(prompt - base, 225 * TICK_MS + 329 * STEP_MS, SCREEN_TOLERANCE_MS, 'the quit prompt after count 8');
  return { base, prompt };
}

// The tones the page scheduled, grouped into cues (runs of back-to-back audible tones),
// against the cue table the terminal's end-to-end test measures its captured sound by.
function checkTones(tones, audio) {
  const audible = tones.filter((t) => t.frequency < 20000);
  const runs = [];
  for (const t of audible) {
    const run = runs[runs.length - 1];
    if (run && run[run.length - 1].end === t.start) run.push(t);
    else runs.push([t]);
  }
  expect(runs.length === cues.length, `${cues.length} cues scheduled (saw ${runs.length})`);
  const report = [];
  const offsets = [];
  let minLead = Infinity, maxLead = -Infinity, worstLength = 0, worstStart = 0;
  for (let k = 0; k < Math.min(runs.length, cues.length); ++k) {
    const run = runs[k], cue = cues[k];
    const got = run.map((t) => [t.frequency, (t.end - t.start) / 2048]);
    expect(JSON.stringify(got) === JSON.stringify(cue.tones), `${cue.name}: ${cue.tones.length} tones, each at its frequency for its steps`);
    const after = k ? (run[0].start - runs[k - 1][0].start) / 65536 : 0;
    const slack = CUE_TOLERANCE_MS / TICK_MS;
    if (k) expect(after >= cue.after_min - slack && after <= cue.after_max + slack, `${cue.name}: ${after.toFixed(2)} ticks after the cue before, want ${cue.after_min} to ${cue.after_max}`);
    if (audio.state === 'running') {
      for (const t of run) {
        const lengthError = Math.abs((t.until - t.at) * 1000 - t.lengthMs);
        worstLength = Math.max(worstLength, lengthError);
        worstStart = Math.max(worstStart, Math.abs(t.at - (t.offset + audio.latency + t.startMs / 1000)) * 1000);
        minLead = Math.min(minLead, t.lead);
        maxLead = Math.max(maxLead, t.lead);
      }
      offsets.push(run[0].offset);
    }
    report.push({ cue: cue.name, startMs: run[0].startMs, after, lengthMs: run.reduce((n, t) => n + t.lengthMs, 0), tones: run.length });
  }
  if (audio.state === 'running') {
    expect(audible.every((t) => t.at !== null), 'every audible tone scheduled on the audio clock');
    expect(worstStart < 1e-6, `each tone at its model start + ${(audio.latency * 1000).toFixed(1)} ms on the audio clock (worst ${worstStart.toExponential(1)} ms)`);
    expect(worstLength < 1e-6, `each tone exactly its length on the audio clock (worst error ${worstLength.toExponential(1)} ms)`);
    expect(minLead > 0, `every tone scheduled ahead of its time (lead ${(minLead * 1000).toFixed(1)} to ${(maxLead * 1000).toFixed(1)} ms)`);
    const drift = (Math.max(...offsets) - Math.min(...offsets)) * 1000;
    expect(drift < 5, `the audio clock against the model clock, re-anchored at each cue: ${drift.toFixed(3)} ms apart at most`);
  }
  return report;
}

// The cursor as painted: in the phase it shows and in the one it hides, the canvas differs
// from the cells painted afresh without a cursor in the cursor's cell alone, an underline in
// its foreground colour, and nowhere when hidden.
async function checkCursorPainted(page, where, row, column) {
  for (const shown of [true, false]) {
    let painted = null;
    for (let tries = 0; tries < 200 && !(painted && painted.on === shown); ++tries) {
      await page.waitForFunction((shown) => veldoDebug.blink().cursorShown === shown, { polling: 5, timeout: 3000 }, shown);
      painted = await page.evaluate(() => veldoDebug.paintedCursor());
    }
    const at = painted.cursor.visible ? `row ${painted.cursor.row} column ${painted.cursor.column}` : 'hidden';
    const differ = JSON.stringify(painted.differ);
    const want = shown ? JSON.stringify([{ row, column, underline: true }]) : '[]';
    expect(painted.cursor.row === row && painted.cursor.column === column && differ === want,
      `${where}: the cursor (${at}) ${shown ? `painted as an underline at row ${row} column ${column} alone` : 'in its hidden phase painted nowhere'}${differ === want ? '' : `; the canvas differs at ${differ}`}`);
  }
}

// The keys of the keyboard table and some the browser has its own use for, on a page of
// their own: whether the page prevented the browser's action, and the program's answer
// (0 none of its keys, 1 its key, 2 its key and the browser's too). How: a trusted key
// from puppeteer, or a synthetic event where the browser's own action would upset the run.
const KEYS = [
  // screen, key as puppeteer names it, modifiers, the event's key, prevented, answer
  ['presets', 'Tab', [], 'Tab', true, 1],
  ['presets', 'F5', [], 'F5', true, 1],
  ['presets', 'f', ['Alt'], 'f', true, 1],
  ['presets', 'x', [], 'x', true, 1],
  ['presets', 'Shift', [], 'Shift', false, 2],
  ['presets', 'F12', [], 'F12', false, 0, 'synthetic'],
  ['presets', 'r', ['Control'], 'r', false, 2, 'synthetic'],
  ['presets', 'z', ['Control'], 'z', false, 2, 'synthetic'],
  ['presets', 'ArrowDown', [], 'ArrowDown', true, 1],
  ['presets', '2', [], '2', true, 1],
  ['presets', 'Backslash', [], '\\', true, 1],       // to the quit prompt
  ['quit prompt', 'Space', [], ' ', true, 1],        // back to the presets
  ['presets', 'Escape', [], 'Escape', true, 1],      // to the custom settings
  ['custom settings', 'ArrowLeft', [], 'ArrowLeft', true, 1],
  ['custom settings', '4', [], '4', true, 1],
  ['custom settings', 'ArrowRight', [], 'ArrowRight', true, 1],
  ['custom settings', '6', [], '6', true, 1],
  ['custom settings', 'F1', [], 'F1', true, 1],      // to the quit prompt
  ['quit prompt', 'c', ['Control'], 'c', true, 1],   // the end
];

async function pressKey(page, name, modifiers, how) {
  if (how === 'synthetic') {
    return page.evaluate((key, ctrl, alt) => window.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: ctrl, altKey: alt, cancelable: true, bubbles: true })),
      name, modifiers.includes('Control'), modifiers.includes('Alt'));
  }
  for (const m of modifiers) await page.keyboard.down(m);
  await page.keyboard.press(name);
  for (const m of modifiers.reverse()) await page.keyboard.up(m);
}

async function keysAndCursor(browser, origin) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(origin);
  await ready(page);
  await recordKeys(page);
  await waitScreen(page, 'the introduction', (rows) => text(rows, 25, 1, 10) === 'SPACE cont', 20000);
  await checkCursorPainted(page, 'the introduction', 25, 11);
  const keepAlive = await page.evaluate(() => window.runtimeKeepaliveCounter);

  // The page's first key: the program acts on it within the key's own event, and the sound
  // starts after the frame that shows it.
  await page.evaluate(() => {
    window.addEventListener('keydown', (e) => { requestAnimationFrame(() => { window.testFirstFrameMs = performance.now() - e.timeStamp; }); }, { once: true });
  });
  await page.keyboard.press('Space');
  const frame = await (await page.waitForFunction(() => window.testFirstFrameMs, { timeout: 3000 })).jsonValue();
  const first = await lastKey(page, ' ');
  expect(first.presentsAfter > first.presentsBefore && first.audioBefore === 'not started' && first.audioAfter === 'not started',
    `the first key (SPACE) acted on in its own event, the sound started only after it (${frame.toFixed(1)} ms to the next frame)`);
  await page.waitForFunction(() => veldoDebug.audio().state === 'running', { timeout: 3000 }).catch(() => {});
  expect((await page.evaluate(() => veldoDebug.audio().state)) === 'running', 'and the sound on soon after');

  await waitScreen(page, 'the preset selection', (rows) => rows[0].startsWith('Pre-set Choices'));
  await checkCursorPainted(page, 'the preset selection', 5, 3);
  const screens = { presets: (rows) => rows[0].startsWith('Pre-set Choices'), 'quit prompt': promptUp,
    'custom settings': (rows) => rows.some((r) => r.includes('Increases')) };
  for (const [where, name, modifiers, key, prevented, answer, how] of KEYS) {
    await waitScreen(page, `the ${where} for ${name}`, screens[where]);
    if (where === 'quit prompt' && name === 'Space') await checkCursorPainted(page, 'the quit prompt', 14, 20);
    const count = (await page.evaluate(() => testKeys.length));
    await pressKey(page, name, [...modifiers], how);
    const seen = (await page.evaluate((n) => testKeys.slice(n), count)).filter((k) => k.key === key).at(-1);
    const combo = [...modifiers, name].join('+');
    expect(seen && seen.prevented === prevented && seen.answer && seen.answer.key === key && seen.answer.answer === answer,
      `${combo} on the ${where}: ${prevented ? 'prevented' : "the browser's"}, the program's answer ${answer}` +
      (seen ? ` (saw ${seen.prevented ? 'prevented' : 'not prevented'}, ${JSON.stringify(seen.answer)})` : ' (no keydown seen)'));
    if (where === 'custom settings' && name === 'ArrowLeft') {
      await page.keyboard.press('ArrowDown');  // the marker and the cursor one row down
      await waitScreen(page, 'the marker on row 15', (rows) => text(rows, 15, 19, 1) === '\u25A0');
      const c = (await screen(page)).cursor;
      await checkCursorPainted(page, 'the custom settings after a move', c.row, c.column);
      expect(c.row === 15, `the cursor moved with the marker, to row ${c.row}`);
    }
  }
  await page.waitForFunction(() => document.body.classList.contains('ended'), { timeout: 3000 }).catch(() => {});
  expect(await page.evaluate(() => document.body.classList.contains('ended')), 'Ctrl+C at the prompt ends the program');
  const after = await page.evaluate(() => ({ keepAlive: window.runtimeKeepaliveCounter, answers: veldoDebug.keys().map((k) => typeof k.answer) }));
  expect(after.keepAlive === keepAlive && after.answers.every((t) => t === 'number'),
    `every key answered at once: nothing left pending (keep-alive count ${keepAlive} before, ${after.keepAlive} after)`);
  expect(errors.length === 0, `no errors on the page${errors.length ? `: ${errors.join('; ')}` : ''}`);
  await page.close();
  return { firstKeyFrameMs: frame };
}

// A phone held upright says once, briefly, that it can be turned; on its side the first
// tap asks for the whole screen. Neither on the desktop.
async function phoneHints(browser, origin) {
  const open = async (viewport) => {
    const tab = await browser.newPage();
    await tab.setViewport(viewport);
    await tab.goto(origin);
    await ready(tab);
    return tab;
  };
  const turnShown = (tab) => tab.evaluate(() => !document.getElementById('turn').hidden);
  const full = (tab) => tab.evaluate(() => document.fullscreenElement !== null);
  const upright = await open(SIZES.phone);
  const shown = await turnShown(upright);
  const gone = await upright.waitForFunction(() => document.getElementById('turn').hidden, { timeout: 6000 }).then(() => true, () => false);
  expect(shown && gone, 'held upright: "Turn the phone" shown at load, gone within a few seconds');
  await upright.tap('#cells');
  await sleep(300);
  expect(!(await full(upright)), 'upright: a tap leaves the browser as it is');
  await upright.close();
  const side = await open(SIZES['phone-landscape']);
  const sideShown = await turnShown(side);
  await side.tap('#cells');
  const whole = await side.waitForFunction(() => document.fullscreenElement !== null, { timeout: 3000 }).then(() => true, () => false);
  expect(!sideShown && whole, 'on its side: no turn hint, and the first tap takes the whole screen');
  await side.close();
  const desk = await open(SIZES.desktop);
  await desk.click('#cells');
  await sleep(300);
  expect(!(await turnShown(desk)) && !(await full(desk)), 'on the desktop: neither');
  await desk.close();
}

// A deploy on a host whose files may be cached for ten minutes: the visit after it still
// runs the old build and brings the new worker, the second runs the new build.
async function updateUnderMaxAge(browser) {
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'veldo-site-'));
  fs.cpSync(site, copy, { recursive: true, filter: (src) => !src.startsWith(path.join(site, 'screens')) });
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}/`;
  const server = await startServer(copy, port, ['--max-age', '600']);
  const cacheName = () => fs.readFileSync(path.join(copy, 'sw.js'), 'utf8').match(/veldo-[0-9a-f]{16}/)[0];
  const visit = async () => {
    const tab = await browser.newPage();
    await tab.goto(origin);
    await ready(tab);
    return tab;
  };
  try {
    const first = await visit();
    const old = cacheName();
    const settled = async (n) => {
      const r = await navigator.serviceWorker.getRegistration();
      return navigator.serviceWorker.controller !== null && r && r.active && r.active.state === 'activated' &&
        !r.installing && !r.waiting && JSON.stringify(await caches.keys()) === JSON.stringify([n]);
    };
    await first.waitForFunction(settled, { timeout: 15000 }, old);
    await first.close();

    // The deploy, a while after: a page file and the page's script changed, the worker
    // sealed again. (Within the same second a server's Last-Modified would still answer the
    // browser's check of the worker with "not modified".)
    await sleep(1100);
    const index = path.join(copy, 'index.html');
    fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<title>VELDO</title>', '<title>VELDO deploy 2</title>'));
    fs.appendFileSync(path.join(copy, 'page', 'main.js'), '\nwindow.testDeploy = 2;\n');
    execFileSync('python3', [path.join(ROOT, 'web', 'assemble.py'), '--seal', copy]);
    const fresh = cacheName();
    expect(fresh !== old, `the deploy's worker names a new cache (${old} before, ${fresh} after)`);

    const second = await visit();
    const took = await second.waitForFunction(settled, { timeout: 15000 }, fresh).then(() => true, () => false);
    expect(took, `the first visit after the deploy installs the new worker, which drops the old cache (${JSON.stringify(await second.evaluate(() => caches.keys()))})`);
    await second.close();

    const third = await visit();
    const seen = await third.evaluate(() => ({ title: document.title, deploy: window.testDeploy ?? null }));
    expect(seen.title === 'VELDO deploy 2' && seen.deploy === 2,
      `the second visit after the deploy runs the new build (title "${seen.title}", its script ${seen.deploy === 2 ? 'new' : 'old'})`);
    await third.close();
  } finally {
    await stopServer(server);
    fs.rmSync(copy, { recursive: true, force: true });
  }
}

// ---- the run ----

async function main() {
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}/`;
  let server = await startServer(site, port);
  const { browser, close } = await launchBrowser();
  const figures = {};
  try {
    console.log(`${chromiumVersion()}, at ${origin}`);
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.evaluateOnNewDocument(() => {
      window.testShifts = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) testShifts.push({ value: e.value, what: e.sources.map((x) => x.node?.id || x.node?.nodeName).join(' ') });
      }).observe({ type: 'layout-shift', buffered: true });
    });
    await page.goto(origin);
    await ready(page);
    await recordKeys(page);
    await watchPresents(page);
    await watchMirror(page);

    console.log('title screen');
    const title = await waitScreen(page, 'the title banner', (rows) => text(rows, 9, 11, 1) === '\u2588');
    const firstTitle = await page.evaluate(() => { const t = testPresents.find((s) => s.rows[8][10] === '\u2588'); return t ? t.pageMs : null; });
    figures.loadToTitleMs = firstTitle ?? title.pageMs;
    expect(figures.loadToTitleMs < 5000, `the title ${figures.loadToTitleMs.toFixed(0)} ms after the page began to load`);
    expect((await page.evaluate(() => veldoDebug.audio().state)) === 'not started' &&
      (await page.evaluate(() => document.getElementById('hint').textContent)).includes('Tap'), 'no sound before a gesture, and a line that says so');
    await page.tap('#cells');
    await page.waitForFunction(() => veldoDebug.audio().state === 'running', { timeout: 3000 }).catch(() => {});
    expect((await page.evaluate(() => veldoDebug.audio().state)) === 'running' &&
      (await page.evaluate(() => document.getElementById('hint').textContent)) === '', 'the first tap starts the sound, and the line goes');
    // Shift alone ends the sleep after "AN" at once, as in a terminal that reports it.
    await waitScreen(page, 'the first word', (rows) => text(rows, 19, 32, 2) === 'AN');
    await sleep(200);
    const shiftAt = await page.evaluate(() => veldoDebug.screen().ms);
    await page.keyboard.press('Shift');
    const next = await waitScreen(page, 'the second word', (rows) => text(rows, 19, 34, 9) === ' EXERCISE');
    expect(next.ms - shiftAt < 150, `Shift alone ends the title's one-second sleep (the next word ${(next.ms - shiftAt).toFixed(0)} ms after it)`);
    const titleDone = await waitScreen(page, 'the title arrows', (rows) => text(rows, 10, 35, 4) === '\u25C4\u2500\u2500\u25BA');
    expect(text(titleDone.rows, 19, 32, 17) === 'AN EXERCISE TIMER', 'the subtitle typed word by word');
    expect(text(titleDone.rows, 20, 37, 8) === 'Ver  1.0', 'the version line');
    const banner = await cell(page, 9, 11), arrow = await cell(page, 10, 35);
    expect(banner.fg === 15 && banner.bg === 4, 'the banner white on red');
    expect(arrow.fg === 14 && arrow.blink, 'the arrows blinking yellow');
    expect(!titleDone.cursor.visible, 'no cursor on the title');
    const ink = await page.evaluate(() => veldoDebug.glyphInk());
    const blank = new Set([0, 32, 255]);
    expect(ink.every((g) => blank.has(g.code) ? g.lit === 0 : g.lit > 0), `every code page 437 character shows (${ink.filter((g) => g.lit > 0).length} glyphs with ink)`);
    const joins = [0xC4, 0xCD].every((c) => ink[c].left && ink[c].right) && [0xB3, 0xBA].every((c) => ink[c].top && ink[c].bottom);
    expect(joins && ink[0xDB].lit === ink.reduce((m, g) => Math.max(m, g.lit), 0), 'lines and blocks reach the cell edges, so they join');
    const shifts = await page.evaluate(() => testShifts);
    figures.layoutShift = shifts.reduce((a, b) => a + b.value, 0);
    expect(figures.layoutShift < 0.01, `the page's layout shift from load to the title: ${figures.layoutShift.toFixed(4)}${shifts.length ? ` (${shifts.map((x) => `${x.what} ${x.value.toFixed(4)}`).join(', ')})` : ''}`);
    figures.layouts = [];
    await shoot(page, 'title', figures.layouts);
    for (const [size, viewport] of [['desktop', SIZES.desktop], ['phone', SIZES.phone]]) {
      await page.setViewport(viewport);
      const sheet = await page.evaluate(() => veldoDebug.glyphSheet());
      fs.writeFileSync(path.join(screens, `glyphs-${size}.png`), Buffer.from(sheet.split(',')[1], 'base64'));
    }
    await page.setViewport(SIZES.desktop);

    console.log('F1 to the presets, Esc to the custom settings: 1 set, 1 repetition, power 1, return 1');
    await page.keyboard.press('F1');
    await openCustomSettings(page);
    expect((await lastKey(page, 'F1'))?.prevented === true, "the browser's own F1 prevented");
    await customWorkout(page, { sets: 1, reps: 1, power: 1, ret: 1 });
    const custom = await screen(page);
    expect(text(custom.rows, 14, 20, 33) === '  X SPLIT Left & Right SIDES SEPR', 'the split mark stays off');
    expect((await cell(page, 17, 22)).fg === 4, 'a changed value in red');

    console.log('the workout, started with the SPACE button');
    await page.evaluate(() => { testPresents.length = 0; });
    await page.evaluate(() => { const d = veldoDebug; d.watch((s) => { const c = d.cell(6, 54); s.returnColours = c.fg === 14 && c.bg === 2; }); });
    const toneCount = (await page.evaluate(() => veldoDebug.tones())).length;
    await tap(page, ' ');
    await waitScreen(page, 'the countdown', countdownUp, 5000);
    const lockDuring = await page.evaluate(() => veldoDebug.wakeLock());
    await waitScreen(page, 'the exercise phase', exerciseUp, 20000);
    const prompt = await waitScreen(page, 'the quit prompt', promptUp, 15000);
    expect(prompt.cursor.visible && prompt.cursor.row === 14 && prompt.cursor.column === 20, 'the cursor at the prompt, row 14 column 20');
    await sleep(1500);  // the set-end siren plays out under the prompt
    const seen = await presents(page);
    const times = checkScreenTimes(seen);
    const tones = (await page.evaluate(() => veldoDebug.tones())).slice(toneCount);
    const audio = await page.evaluate(() => veldoDebug.audio());
    expect(audio.state === 'running', `Web Audio running (${audio.state}, ${audio.sampleRate} Hz, latency ${(audio.latency * 1000).toFixed(1)} ms)`);
    figures.cues = checkTones(tones, audio);
    figures.audio = audio;
    const lock = await page.evaluate(() => veldoDebug.wakeLock());
    expect(lockDuring.wanted, 'a wake lock wanted during the countdown');
    const taken = lock.events.filter((e) => e.what === 'taken');
    const released = lock.events.filter((e) => e.what === 'released');
    expect(taken.length === 1 && tones.length && taken[0].ms >= tones[0].queuedMs - 1, `the screen wake lock taken at the workout's first tone (${taken.map((e) => e.ms.toFixed(0))} ms)`);
    expect(released.length === 1 && times && released[0].ms >= times.prompt - 5, `and released at the quit prompt (${released.map((e) => e.ms.toFixed(0))} ms)`);
    expect(!lock.held && !lock.wanted, 'no wake lock held at the prompt');
    figures.lock = lock.events;

    console.log('a second workout, 2 sets with a rest of 12, for the countdown and rest screenshots');
    await tap(page, ' ');
    await openCustomSettings(page);
    // The rest item lowered by holding the \u2190 button: it repeats as a held key does.
    await setCustomItem(page, 19, 60);
    const leftButton = await (await page.$('#buttons button[data-key="ArrowLeft"]')).boundingBox();
    const pressesBefore = (await page.evaluate(() => veldoDebug.keys().at(-1).n + 1));
    await page.touchscreen.touchStart(leftButton.x + leftButton.width / 2, leftButton.y + leftButton.height / 2);
    await sleep(1200);
    await page.touchscreen.touchEnd();
    await sleep(200);
    const held = (await page.evaluate(() => veldoDebug.keys())).filter((k) => k.n >= pressesBefore && k.key === 'ArrowLeft');
    const restAfter = parseInt(text((await screen(page)).rows, 19, 20, 3), 10);
    expect(held.length >= 5 && held.slice(1).every((k) => k.flags === 16) && restAfter === 60 - held.length,
      `\u2190 held 1.2 s: ${held.length} presses, ${held.length - 1} of them repeats, the rest from 60 to ${restAfter}`);
    await customWorkout(page, { sets: 2, reps: 1, power: 1, ret: 1, rest: 12 });
    await tap(page, ' ');
    await waitScreen(page, 'count 7', (rows) => countdownUp(rows) && rows.some((r) => r.includes('\u2588')), 5000);
    await sleep(2200);
    await shoot(page, 'countdown');
    const rest = await waitScreen(page, 'the rest', (rows) => rows[1].includes('SECOND REST') && rows.slice(6, 22).some((r) => r.includes('\u2588')), 25000);
    expect(text(rest.rows, 25, 3, 9) === 'Completed', 'the completion line under the rest');
    await shoot(page, 'rest');
    expect((await page.evaluate(() => veldoDebug.wakeLock())).held, 'the wake lock held through the rest');
    await tap(page, 'F1');  // skips the rest: the next countdown
    await waitScreen(page, 'the countdown of set 2', (rows) => countdownUp(rows));
    await tap(page, 'F1');
    await waitScreen(page, 'the quit prompt after F1', promptUp);
    await page.waitForFunction(() => !veldoDebug.wakeLock().held, { timeout: 2000 }).catch(() => {});
    expect(!(await page.evaluate(() => veldoDebug.wakeLock())).held, 'the wake lock released at the quit prompt after F1');
    await page.keyboard.press('F1');  // the quit key reads as "\" here: the end
    await page.waitForFunction(() => document.body.classList.contains('ended'), { timeout: 3000 }).catch(() => {});
    const end = await screen(page);
    expect(await page.evaluate(() => document.body.classList.contains('ended')), 'F1 at the prompt ends the program');
    const endCell = await cell(page, 1, 1);
    expect(end.rows.every((r) => r.trim() === '') && endCell.fg === 7 && endCell.bg === 0, 'leaving the screen cleared in 7 on 0');
    const mirror = await page.evaluate(() => ({ ...testMirror, hidden: (() => { const r = document.getElementById('mirror').getBoundingClientRect(); return r.width <= 1 && r.height <= 1; })(),
      canvasHidden: document.getElementById('cells').getAttribute('aria-hidden') === 'true', live: document.getElementById('announce').getAttribute('aria-live') }));
    expect(mirror.presents > 100 && mirror.wrong.length === 0,
      `the text mirror equals the screen at each of ${mirror.presents} presents, on every screen of both workouts${mirror.wrong.length ? `; not at ${JSON.stringify(mirror.wrong[0])}` : ''}`);
    expect(mirror.hidden && mirror.canvasHidden, 'the mirror unseen, the canvas left out of the accessibility tree');
    expect(JSON.stringify(mirror.counts.slice(0, 9)) === JSON.stringify(['9', '8', '7', '6', '5', '4', '3', '2', '1']),
      `the mirror reads the big count as a number: ${mirror.counts.join(' ')}`);
    const said = mirror.said;
    const saysAll = (texts) => texts.every((t) => said.some((x) => x.includes(t)));
    const saysCount = (n) => said.some((x) => x.split('. ').includes(n));
    expect(mirror.live === 'polite' && saysAll(['COUNT DOWN to start of exercise - F1 exits', 'F1 exits program SPACE continues', 'Pre-set Choices']) &&
      ['9', '8', '7', '6', '5', '4', '3', '2', '1'].every(saysCount),
      `a polite live region says the headings, each count and the prompts (${said.length} times: ${said.slice(0, 16).map((x) => `"${x}"`).join(', ')} ...)`);
    expect(errors.length === 0, `no errors on the page${errors.length ? `: ${errors.join('; ')}` : ''}`);

    console.log('each key on a page of its own, the cursor painted on each screen');
    Object.assign(figures, await keysAndCursor(browser, origin));

    console.log('a phone upright and on its side');
    await phoneHints(browser, origin);

    console.log('the manifest and its icons');
    const manifest = await page.evaluate(async () => {
      const m = await (await fetch(document.querySelector('link[rel=manifest]').href)).json();
      // How far from the centre, as a share of the size, the farthest pixel not of the
      // background lies, for each icon.
      const reach = async (src) => {
        const img = new Image();
        img.src = src;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = img.width;
        c.height = img.height;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        const d = g.getImageData(0, 0, c.width, c.height).data;
        const bg = [d[0], d[1], d[2]];
        let far = 0;
        for (let y = 0; y < c.height; ++y) {
          for (let x = 0; x < c.width; ++x) {
            const k = 4 * (y * c.width + x);
            if (d[k] === bg[0] && d[k + 1] === bg[1] && d[k + 2] === bg[2]) continue;
            far = Math.max(far, Math.hypot(x + 0.5 - c.width / 2, y + 0.5 - c.height / 2) / c.width);
          }
        }
        return far;
      };
      const icons = [];
      for (const i of m.icons) icons.push({ ...i, reach: await reach(i.src) });
      return { id: m.id, display: m.display, icons };
    });
    const maskable = manifest.icons.filter((i) => i.purpose === 'maskable');
    const any = manifest.icons.filter((i) => i.purpose === 'any');
    expect(manifest.id && manifest.display === 'standalone', `the manifest has an id ("${manifest.id}") and display "${manifest.display}"`);
    expect(maskable.length > 0 && any.length > 0 && maskable.length + any.length === manifest.icons.length,
      `separate icons to show whole and to mask (${manifest.icons.map((i) => `${i.src} ${i.purpose}`).join(', ')})`);
    expect(maskable.every((i) => i.reach > 0 && i.reach <= 0.4) && any.every((i) => i.reach > 0),
      `the maskable icons' mark within the safe circle of 40% radius (reaching ${maskable.map((i) => i.reach.toFixed(3)).join(', ')})`);

    console.log('a deploy served with Cache-Control: max-age=600');
    await updateUnderMaxAge(browser);

    console.log('a browser without Web Audio');
    const mute = await browser.newPage();
    await mute.evaluateOnNewDocument(() => { delete window.AudioContext; delete window.webkitAudioContext; });
    await mute.goto(origin);
    await ready(mute);
    await waitScreen(mute, 'the title without Web Audio', (rows) => text(rows, 9, 11, 1) === '\u2588');
    await mute.keyboard.press('F1');
    await waitScreen(mute, 'the presets without Web Audio', (rows) => rows[0].startsWith('Pre-set Choices'));
    const hintText = await mute.evaluate(() => document.getElementById('hint').textContent);
    expect((await mute.evaluate(() => veldoDebug.audio().state)) === 'missing' && hintText.includes('silently'), `says so in one line: "${hintText}"`);
    // The debug tone log keeps the last few thousand tones of a long workout, not all.
    const log = await mute.evaluate(() => {
      const before = veldoDebug.tones().length;
      for (let i = 0; i < 10000; ++i) Module.veldoPage.tone(i * 2048, (i + 1) * 2048, 20000);
      const t = veldoDebug.tones();
      return { before, length: t.length, last: t.at(-1).start };
    });
    expect(log.length <= 4096 && log.last === 9999 * 2048, `the debug tone log bounded: ${log.length} tones kept of ${log.before + 10000}, the newest last`);
    await mute.close();

    console.log('offline: the second visit with the server gone');
    const controlled = await page.evaluate(async () => { await navigator.serviceWorker.ready; return navigator.serviceWorker.controller !== null; });
    expect(controlled, 'the service worker controls the page');
    const cached = await page.evaluate(async () => {
      const out = [];
      for (const name of await caches.keys()) for (const r of await (await caches.open(name)).keys()) out.push(new URL(r.url).pathname);
      return out;
    });
    // The worker's own script is kept by the browser, beside the cache it fills.
    const files = fs.readdirSync(site, { recursive: true })
      .filter((f) => f !== 'sw.js' && !f.startsWith('screens') && fs.statSync(path.join(site, f)).isFile());
    const missing = files.filter((f) => !cached.includes(`/${f}`));
    expect(missing.length === 0 && cached.includes('/'), `every file of the site cached (${files.length} files and /${missing.length ? `; not ${missing.join(', ')}` : ''})`);
    await stopServer(server);
    server = null;
    const gone = await fetch(origin).then(() => false, () => true);
    expect(gone, 'the server is gone');
    const again = await browser.newPage();
    await again.goto(origin);
    await ready(again, 10000);
    const offline = await waitScreen(again, 'the title offline', (rows) => text(rows, 9, 11, 1) === '\u2588');
    expect(true, `the title offline, ${offline.pageMs.toFixed(0)} ms after the page began to load`);
    figures.offlineLoadToTitleMs = offline.pageMs;
    figures.wasmBytes = fs.statSync(path.join(site, 'veldo.wasm')).size;
  } finally {
    await close();
    if (server) await stopServer(server);
  }

  console.log('\nfigures');
  console.log(`  veldo.wasm ${figures.wasmBytes} bytes; page load to title ${figures.loadToTitleMs?.toFixed(0)} ms (first visit), ${figures.offlineLoadToTitleMs?.toFixed(0)} ms (offline)`);
  for (const l of figures.layouts || []) {
    console.log(`  ${l.size.padEnd(16)} ${l.window.width} x ${l.window.height}: screen ${l.screen.join(' x ')} px (${(100 * l.share).toFixed(0)}% of the window), buttons at least ${l.button.map((v) => v.toFixed(1)).join(' x ')} px`);
  }
  if (figures.firstKeyFrameMs) console.log(`  the page's first key to the next frame: ${figures.firstKeyFrameMs.toFixed(1)} ms`);
  if (figures.audio) console.log(`  audio ${figures.audio.state}, ${figures.audio.sampleRate} Hz, fixed latency ${(figures.audio.latency * 1000).toFixed(1)} ms`);
  for (const c of figures.cues || []) {
    console.log(`  ${c.cue.padEnd(18)} model start ${(c.startMs / 1000).toFixed(3).padStart(8)} s, ${c.after.toFixed(2).padStart(7)} ticks after the cue before, ${c.lengthMs.toFixed(1).padStart(7)} ms, ${c.tones} tones`);
  }
  finish('web-test');
}

main().catch((e) => { console.error(e); process.exit(1); });
