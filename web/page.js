// The page around the program (veldo.js, veldo.wasm): it draws the 80 x 25 cells, turns
// keys and the touch buttons into key events, sounds the tones through Web Audio, holds a
// screen wake lock while a workout runs and registers the service worker that keeps the
// page working offline. The program reaches it as Module.veldoPage.
'use strict';

var Module = (function () {
  const COLUMNS = 80;
  const ROWS = 25;
  const CYCLES_PER_SECOND = 1193182;
  // Tones at 20 kHz and above are the program's timed silences.
  const INAUDIBLE_HZ = 20000;
  const LEVEL = 0.2;      // of full scale, as the terminal's sound output plays it
  const FADE_S = 0.001;   // raised-cosine fade where sound meets silence, inside the tone
  const LEAD_S = 0.05;    // scheduling headroom on top of what the audio device reports

  const canvas = document.getElementById('cells');
  const context = canvas.getContext('2d', { alpha: false });
  const hint = document.getElementById('hint');
  const epoch = performance.now();  // model time 0
  const modelMs = () => performance.now() - epoch;

  // ---- the screen ----

  let glyphs = null;     // code -> Unicode code point, from the program's table
  let palette = null;    // colour -> 'rgb(...)'
  let blinkHalfMs = 0;
  const cells = new Uint8Array(2 * COLUMNS * ROWS);  // character, attribute
  const cursor = { row: 1, column: 1, visible: false };
  const drawn = new Int32Array(COLUMNS * ROWS).fill(-1);  // what each cell shows, -1 unknown
  let cellW = 0, cellH = 0;
  let masks = null;      // one row of 256 white glyphs, cellW x cellH each
  let tinted = [];       // the same row in each colour, made when first needed
  let blinkTimer = 0;
  let presents = 0;
  let redrawn = 0;       // cells drawn by the last draw
  const watchers = [];

  const blinkOn = (ms) => Math.floor(ms / blinkHalfMs) % 2 === 0;

  function fitCanvas() {
    const area = document.getElementById('screen');
    const dpr = window.devicePixelRatio || 1;
    // Whole device pixels per cell, 1:2 like a terminal's, so that every glyph is drawn
    // sharp at its size and the 80 x 25 grid keeps its shape in portrait and landscape.
    const w = Math.max(1, Math.floor(Math.min((area.clientWidth * dpr) / COLUMNS, (area.clientHeight * dpr) / (2 * ROWS))));
    if (w === cellW) return;
    cellW = w;
    cellH = 2 * w;
    canvas.width = COLUMNS * cellW;
    canvas.height = ROWS * cellH;
    canvas.style.width = `${canvas.width / dpr}px`;
    canvas.style.height = `${canvas.height / dpr}px`;
    masks = null;
    tinted = [];
    drawn.fill(-1);
    if (glyphs) draw();
  }

  // ---- glyphs: box drawing and blocks as geometry, so that they join across cells; the
  // rest from the system's monospace font, drawn at the cell's device-pixel size ----

  // Arms of the box-drawing characters: up, down, left, right; 1 single, 2 double.
  const BOX = {
    0x2500: [0, 0, 1, 1], 0x2502: [1, 1, 0, 0], 0x250C: [0, 1, 0, 1], 0x2510: [0, 1, 1, 0],
    0x2514: [1, 0, 0, 1], 0x2518: [1, 0, 1, 0], 0x251C: [1, 1, 0, 1], 0x2524: [1, 1, 1, 0],
    0x252C: [0, 1, 1, 1], 0x2534: [1, 0, 1, 1], 0x253C: [1, 1, 1, 1], 0x2550: [0, 0, 2, 2],
    0x2551: [2, 2, 0, 0], 0x2552: [0, 1, 0, 2], 0x2553: [0, 2, 0, 1], 0x2554: [0, 2, 0, 2],
    0x2555: [0, 1, 2, 0], 0x2556: [0, 2, 1, 0], 0x2557: [0, 2, 2, 0], 0x2558: [1, 0, 0, 2],
    0x2559: [2, 0, 0, 1], 0x255A: [2, 0, 0, 2], 0x255B: [1, 0, 2, 0], 0x255C: [2, 0, 1, 0],
    0x255D: [2, 0, 2, 0], 0x255E: [1, 1, 0, 2], 0x255F: [2, 2, 0, 1], 0x2560: [2, 2, 0, 2],
    0x2561: [1, 1, 2, 0], 0x2562: [2, 2, 1, 0], 0x2563: [2, 2, 2, 0], 0x2564: [0, 1, 2, 2],
    0x2565: [0, 2, 1, 1], 0x2566: [0, 2, 2, 2], 0x2567: [1, 0, 2, 2], 0x2568: [2, 0, 1, 1],
    0x2569: [2, 0, 2, 2], 0x256A: [1, 1, 2, 2], 0x256B: [2, 2, 1, 1], 0x256C: [2, 2, 2, 2],
  };

  function drawBox(g, x0, arms) {
    const [up, down, left, right] = arms;
    const t = Math.max(1, Math.round(cellW / 8));  // stroke
    const cx = x0 + Math.floor((cellW - t) / 2);    // left edge of the centre stroke
    const cy = Math.floor((cellH - t) / 2);
    const rect = (x, y, w, h) => { if (w > 0 && h > 0) g.fillRect(x, y, w, h); };
    // Where a line coming from one side stops: at the centre, or at the near or the far
    // line of a double pair across it, so that corners and tees close as on the PC.
    const hLine = (side, y, stop) => (side < 0 ? rect(x0, y, stop + t - x0, t) : rect(stop, y, x0 + cellW - stop, t));
    const vLine = (side, x, stop) => (side < 0 ? rect(x, 0, t, stop + t) : rect(x, stop, t, cellH - stop));
    const across = (a, b) => Math.max(a, b);
    for (const [side, arm] of [[-1, left], [1, right]]) {
      if (!arm) continue;
      const v = across(up, down);
      if (arm === 1) {
        let stop = cx;
        if (v === 2) stop = up === 2 && down === 2 ? cx - side * 2 * t : cx + side * 2 * t;
        hLine(side, cy, stop);
        continue;
      }
      for (const lineSide of [-1, 1]) {  // the upper and the lower line
        const y = cy + lineSide * 2 * t;
        const near = lineSide < 0 ? up : down;
        const far = lineSide < 0 ? down : up;
        let stop = cx;
        if (near === 2) stop = cx + side * 2 * t;
        else if (near === 1) stop = cx;
        else if (far === 2) stop = cx - side * 2 * t;
        hLine(side, y, stop);
      }
    }
    for (const [side, arm] of [[-1, up], [1, down]]) {
      if (!arm) continue;
      const h = across(left, right);
      if (arm === 1) {
        let stop = cy;
        if (h === 2) stop = left === 2 && right === 2 ? cy - side * 2 * t : cy + side * 2 * t;
        vLine(side, cx, stop);
        continue;
      }
      for (const lineSide of [-1, 1]) {  // the left and the right line
        const x = cx + lineSide * 2 * t;
        const near = lineSide < 0 ? left : right;
        const far = lineSide < 0 ? right : left;
        let stop = cy;
        if (near === 2) stop = cy + side * 2 * t;
        else if (near === 1) stop = cy;
        else if (far === 2) stop = cy - side * 2 * t;
        vLine(side, x, stop);
      }
    }
  }

  // Shades: one, two or three lit dots of every 2 x 2, dots of an eighth of the cell.
  function drawShade(g, x0, lit) {
    const d = Math.max(1, Math.round(cellW / 8));
    for (let y = 0, j = 0; y < cellH; y += d, ++j) {
      for (let x = 0, i = 0; x < cellW; x += d, ++i) {
        const k = (j % 2) * 2 + ((i + (j >> 1)) % 2);
        const on = lit === 1 ? k === 0 : lit === 2 ? (i + j) % 2 === 0 : k !== 3;
        if (on) g.fillRect(x0 + x, y, Math.min(d, cellW - x), Math.min(d, cellH - y));
      }
    }
  }

  function makeMasks() {
    const row = document.createElement('canvas');
    row.width = 256 * cellW;
    row.height = cellH;
    const g = row.getContext('2d');
    g.fillStyle = '#fff';
    const size = Math.max(4, Math.floor(Math.min(cellH * 0.8, cellW / 0.6)));
    g.font = `${size}px "DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", "Menlo", "Consolas", monospace`;
    g.textAlign = 'center';
    g.textBaseline = 'alphabetic';
    const m = g.measureText('\u2588');
    const ascent = m.fontBoundingBoxAscent || size * 0.76;
    const descent = m.fontBoundingBoxDescent || size * 0.24;
    const baseline = Math.round((cellH - ascent - descent) / 2 + ascent);
    const half = Math.floor(cellH / 2), halfW = Math.floor(cellW / 2);
    for (let code = 0; code < 256; ++code) {
      const x0 = code * cellW;
      const u = glyphs[code];
      g.save();
      g.beginPath();
      g.rect(x0, 0, cellW, cellH);
      g.clip();
      if (BOX[u]) drawBox(g, x0, BOX[u]);
      else if (u === 0x2588) g.fillRect(x0, 0, cellW, cellH);
      else if (u === 0x2584) g.fillRect(x0, half, cellW, cellH - half);
      else if (u === 0x2580) g.fillRect(x0, 0, cellW, half);
      else if (u === 0x258C) g.fillRect(x0, 0, halfW, cellH);
      else if (u === 0x2590) g.fillRect(x0 + halfW, 0, cellW - halfW, cellH);
      else if (u >= 0x2591 && u <= 0x2593) drawShade(g, x0, u - 0x2590);
      else if (u !== 0x20 && u !== 0xA0) {
        const ch = String.fromCodePoint(u);
        const w = g.measureText(ch).width;
        // A glyph from a wider fallback font is narrowed to its cell, never cut or spilled.
        const squeeze = w > cellW ? cellW / w : 1;
        g.translate(x0 + cellW / 2, baseline);
        g.scale(squeeze, 1);
        g.fillText(ch, 0, 0);
      }
      g.restore();
    }
    masks = row;
  }

  function tint(colour) {
    if (!tinted[colour]) {
      const c = document.createElement('canvas');
      c.width = masks.width;
      c.height = masks.height;
      const g = c.getContext('2d');
      g.drawImage(masks, 0, 0);
      g.globalCompositeOperation = 'source-in';
      g.fillStyle = palette[colour];
      g.fillRect(0, 0, c.width, c.height);
      tinted[colour] = c;
    }
    return tinted[colour];
  }

  // Draws the cells whose look changed: character, colours, blink phase and the cursor.
  function draw() {
    if (!cellW) return;
    if (!masks) makeMasks();
    const now = modelMs();
    const on = blinkOn(now);
    const cursorCell = cursor.visible ? (cursor.row - 1) * COLUMNS + Math.min(cursor.column, COLUMNS) - 1 : -1;
    let blinking = cursor.visible;
    redrawn = 0;
    for (let i = 0; i < COLUMNS * ROWS; ++i) {
      let ch = cells[2 * i];
      const attr = cells[2 * i + 1];
      const blink = (attr & 0x80) !== 0;
      if (blink && ch !== 32 && ch !== 0) blinking = true;
      if (ch === 0 || (blink && !on)) ch = 32;
      const fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
      const under = i === cursorCell && on ? 1 : 0;
      const look = ch | (fg << 8) | (bg << 12) | (under << 16);
      if (drawn[i] === look) continue;
      drawn[i] = look;
      ++redrawn;
      const x = (i % COLUMNS) * cellW, y = Math.floor(i / COLUMNS) * cellH;
      context.fillStyle = palette[bg];
      context.fillRect(x, y, cellW, cellH);
      if (ch !== 32) context.drawImage(tint(fg), ch * cellW, 0, cellW, cellH, x, y, cellW, cellH);
      if (under) {
        // The PC's underline cursor, in the cell's foreground colour.
        const top = Math.round((cellH * 13) / 16);
        context.fillStyle = palette[fg];
        context.fillRect(x, top, cellW, Math.max(1, Math.round((cellH * 15) / 16) - top));
      }
    }
    clearTimeout(blinkTimer);
    blinkTimer = 0;
    if (blinking) {
      const next = (Math.floor(now / blinkHalfMs) + 1) * blinkHalfMs;
      blinkTimer = setTimeout(draw, Math.max(1, Math.ceil(next - modelMs())));
    }
  }

  // ---- waits: the program sleeps in Asyncify until its deadline or the next key ----

  let waiter = null, waitTimer = 0;
  function wake() {
    if (!waiter) return;
    const w = waiter;
    waiter = null;
    clearTimeout(waitTimer);
    w();
  }

  // ---- keys and buttons ----

  function sendKey(key, flags, at) {
    if (!Module.calledRun) return 0;
    const r = Module.ccall('veldo_key', 'number', ['string', 'number', 'number'], [key, flags, at - epoch]);
    if (r !== 0) wake();
    return r;
  }

  window.addEventListener('keydown', (e) => {
    startAudio();
    const flags = (e.ctrlKey ? 1 : 0) | (e.altKey ? 2 : 0) | (e.shiftKey ? 4 : 0) | (e.metaKey ? 8 : 0) | (e.repeat ? 16 : 0);
    if (e.key === 'F1') e.preventDefault();  // the browser's help, before anything else
    const r = sendKey(e.key, flags, e.timeStamp || performance.now());
    if (r === 1) e.preventDefault();
  });
  // Chrome opens its help from F1's keyup too on some systems.
  window.addEventListener('keyup', (e) => { if (e.key === 'F1') e.preventDefault(); });

  for (const button of document.querySelectorAll('#buttons button')) {
    button.addEventListener('pointerdown', (e) => {
      e.preventDefault();  // no focus, no emulated mouse events, no double-tap zoom
      startAudio();
      button.classList.add('down');
      sendKey(button.dataset.key, 0, e.timeStamp || performance.now());
    });
    const up = () => button.classList.remove('down');
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', up);
    button.addEventListener('pointerleave', up);
    button.addEventListener('contextmenu', (e) => e.preventDefault());
  }
  // A touch counts as the gesture that may start sound only when it ends (pointerdown
  // does for a mouse), so every one of these tries.
  for (const type of ['pointerdown', 'pointerup', 'touchend', 'click']) document.addEventListener(type, startAudio);

  // ---- tones: square waves at model start + a fixed latency, exact lengths ----

  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  let audio = null;       // the AudioContext, made at the first gesture
  let master = null;
  let latency = 0;        // seconds from a tone's model start to its sound
  let run = null;         // the run of sound being scheduled: back-to-back audible tones
  const tones = [];       // every tone the program queued, for the debug hook

  function showHint() {
    if (!AudioContextClass) hint.textContent = 'This browser has no Web Audio: the workout runs silently.';
    else if (!audio || audio.state !== 'running') hint.textContent = 'Tap a button or press a key to turn the sound on.';
    else hint.textContent = '';
  }

  function startAudio() {
    if (!AudioContextClass) return;
    if (!audio) {
      audio = new AudioContextClass({ latencyHint: 'interactive' });
      master = audio.createGain();
      master.gain.value = LEVEL;
      master.connect(audio.destination);
      latency = (audio.baseLatency || 0) + (audio.outputLatency || 0) + LEAD_S;
      audio.onstatechange = showHint;
    }
    if (audio.state !== 'running') audio.resume().then(showHint, showHint);
  }

  // The audio clock's time at which model time `ms` is heard, less the fixed latency:
  // taken afresh when a run of sound starts after silence, so the two clocks never drift.
  function audioOffset() {
    const stamp = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
    if (stamp && stamp.contextTime > 0 && stamp.performanceTime > 0) {
      return stamp.contextTime - (stamp.performanceTime - epoch) / 1000;
    }
    return audio.currentTime - modelMs() / 1000;
  }

  function cosineCurve(from, to) {
    const n = 32, curve = new Float32Array(n);
    for (let i = 0; i < n; ++i) curve[i] = from + (to - from) * (0.5 - 0.5 * Math.cos((Math.PI * i) / (n - 1)));
    return curve;
  }
  const FADE_IN = cosineCurve(0, 1), FADE_OUT = cosineCurve(1, 0);

  function tone(start, end, frequency) {
    const record = { frequency, start, end, startMs: (start * 1000) / CYCLES_PER_SECOND,
      lengthMs: ((end - start) * 1000) / CYCLES_PER_SECOND, queuedMs: modelMs(), at: null, until: null, lead: null };
    tones.push(record);
    const audible = frequency < INAUDIBLE_HZ;
    const joins = run && run.end === start;
    if (!audible || !audio || audio.state !== 'running') {
      run = null;  // silence: the next sound starts a new run
      return;
    }
    const length = (end - start) / CYCLES_PER_SECOND;
    const fade = Math.min(FADE_S, length / 4);
    if (!joins) {
      const offset = audioOffset() + latency;
      const at = offset + start / CYCLES_PER_SECOND;
      const osc = audio.createOscillator();
      const gain = audio.createGain();
      osc.type = 'square';
      osc.frequency.setValueAtTime(frequency, at);
      gain.gain.value = 0;
      gain.gain.setValueCurveAtTime(FADE_IN, at, fade);
      osc.connect(gain).connect(master);
      osc.start(at);
      run = { osc, gain, offset, end: start, fadeAt: null };
    } else {
      // Back to back: the same oscillator changes pitch, its phase carried over, and the
      // fade-out moves to the new end.
      run.osc.frequency.setValueAtTime(frequency, run.offset + start / CYCLES_PER_SECOND);
      run.gain.gain.cancelScheduledValues(run.fadeAt);
      run.gain.gain.setValueAtTime(1, run.fadeAt);
    }
    const until = run.offset + end / CYCLES_PER_SECOND;
    run.fadeAt = until - fade;
    run.gain.gain.setValueCurveAtTime(FADE_OUT, run.fadeAt, fade);
    run.osc.stop(until);
    run.end = end;
    record.at = run.offset + start / CYCLES_PER_SECOND;
    record.until = until;
    record.lead = record.at - audio.currentTime;
    record.offset = run.offset - latency;
  }

  // ---- the screen wake lock, while a workout runs ----

  let wantLock = false, lock = null, asking = false;
  const lockEvents = [];
  async function takeLock() {
    if (!('wakeLock' in navigator)) { lockEvents.push({ what: 'unsupported', ms: modelMs() }); return; }
    if (lock || asking) return;
    asking = true;
    try {
      const l = await navigator.wakeLock.request('screen');
      lockEvents.push({ what: 'taken', ms: modelMs() });
      l.addEventListener('release', () => { lockEvents.push({ what: 'released', ms: modelMs() }); if (lock === l) lock = null; });
      lock = l;
      if (!wantLock) l.release();
    } catch (e) {
      lockEvents.push({ what: 'refused', ms: modelMs(), why: String(e && e.name) });
    } finally {
      asking = false;
    }
  }
  // The browser lets go of the lock when the page is hidden; take it again on return.
  document.addEventListener('visibilitychange', () => {
    if (wantLock && document.visibilityState === 'visible') takeLock();
  });

  // ---- the program's side ----

  const page = {
    now: modelMs,
    start(glyphTable, colours, blinkHalf) {
      glyphs = glyphTable;
      palette = Array.from(colours, (c) => `#${c.toString(16).padStart(6, '0')}`);
      blinkHalfMs = blinkHalf;
      fitCanvas();
    },
    present(bytes, row, column, visible) {
      cells.set(bytes);
      cursor.row = row;
      cursor.column = column;
      cursor.visible = visible;
      ++presents;
      draw();
      if (watchers.length) {
        const seen = snapshot();
        for (const w of watchers) w(seen);
      }
    },
    wait(ms, resume) {
      waiter = resume;
      if (ms >= 0) waitTimer = setTimeout(wake, ms);
    },
    tone,
    workout(running) {
      wantLock = running;
      if (running) takeLock();
      else if (lock) lock.release();
    },
    ended() {
      page.workout(false);
      document.body.classList.add('ended');
      hint.textContent = '';
    },
  };

  // ---- a read-only view for the tests: the cells as shown, the tones, the wake lock ----

  function rowText(r) {
    let s = '';
    for (let c = 0; c < COLUMNS; ++c) s += String.fromCodePoint(glyphs[cells[2 * ((r - 1) * COLUMNS + c)]]);
    return s;
  }
  function snapshot() {
    const rows = [];
    for (let r = 1; r <= ROWS; ++r) rows.push(rowText(r));
    return { ms: modelMs(), pageMs: performance.now(), rows, cursor: { ...cursor }, redrawn };
  }
  window.veldoDebug = Object.freeze({
    ready: () => glyphs !== null && presents > 0,
    screen: snapshot,
    cell(row, column) {
      const i = 2 * ((row - 1) * COLUMNS + (column - 1));
      const attr = cells[i + 1];
      return { code: cells[i], glyph: String.fromCodePoint(glyphs[cells[i]]), fg: attr & 15, bg: (attr >> 4) & 7, blink: attr >= 128 };
    },
    // Calls `f` with a snapshot at every present.
    watch(f) { watchers.push(f); },
    tones: () => tones.map((t) => ({ ...t })),
    wakeLock: () => ({ held: lock !== null, wanted: wantLock, events: lockEvents.map((e) => ({ ...e })) }),
    audio: () => ({ state: audio ? audio.state : AudioContextClass ? 'not started' : 'missing', latency, sampleRate: audio ? audio.sampleRate : 0 }),
    canvas: () => ({ cellW, cellH, width: canvas.width, height: canvas.height, presents }),
    blink: () => ({ halfMs: blinkHalfMs, on: blinkOn(modelMs()), msLeft: blinkHalfMs - (modelMs() % blinkHalfMs) }),
    // All 256 glyphs as a 16 x 16 sheet, light grey on blue, as a PNG data URL.
    glyphSheet() {
      if (!masks) makeMasks();
      const sheet = document.createElement('canvas');
      sheet.width = 16 * cellW;
      sheet.height = 16 * cellH;
      const g = sheet.getContext('2d');
      g.fillStyle = palette[1];
      g.fillRect(0, 0, sheet.width, sheet.height);
      for (let code = 0; code < 256; ++code) g.drawImage(tint(7), code * cellW, 0, cellW, cellH, (code % 16) * cellW, (code >> 4) * cellH, cellW, cellH);
      return sheet.toDataURL('image/png');
    },
    // The lit pixels of each code's glyph at the present cell size, and whether its ink
    // reaches the top, bottom, left and right edge of the cell (where box lines join).
    glyphInk() {
      if (!masks) makeMasks();
      const data = masks.getContext('2d').getImageData(0, 0, masks.width, masks.height).data;
      const out = [];
      for (let code = 0; code < 256; ++code) {
        let lit = 0, top = false, bottom = false, left = false, right = false;
        for (let y = 0; y < cellH; ++y) {
          for (let x = 0; x < cellW; ++x) {
            if (data[4 * (y * masks.width + code * cellW + x) + 3] < 128) continue;
            ++lit;
            top ||= y === 0; bottom ||= y === cellH - 1; left ||= x === 0; right ||= x === cellW - 1;
          }
        }
        out.push({ code, lit, top, bottom, left, right });
      }
      return out;
    },
  });

  window.addEventListener('resize', fitCanvas);
  if (window.ResizeObserver) new ResizeObserver(fitCanvas).observe(document.getElementById('screen'));
  showHint();

  if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});

  document.getElementById('again').addEventListener('click', () => location.reload());

  return { veldoPage: page, noExitRuntime: true };
})();
