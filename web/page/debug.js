// A read-only view for the tests, window.veldoDebug: the cells as shown, the tones, the
// wake lock, the canvas and its glyphs.
import { modelMs } from './clock.js';
import { COLUMNS, screen, snapshot, afterPresent } from './cells.js';
import { look, blinkOn, shownCursorPhase, canvasSize, canvasPixels, glyphMasks, tint, paintCell, shownTextPhase, underlineRows } from './canvas.js';
import { presses } from './program.js';
import { queuedTones, audioState, forecastLog } from './audio.js';
import { lockScreenTitle } from './lockscreen.js';
import { waitLog } from './waits.js';
import { wakeLockState } from './wakelock.js';
import { keyAnswers } from './keys.js';

// The cells where the canvas differs from the cells painted afresh without a cursor, each
// with whether its underline rows are wholly in the cell's foreground colour: read from the
// painted pixels, so that a cursor drawn in the wrong place or left behind shows.
function paintedCursor() {
  const { width, height } = canvasSize();
  const { cellW, cellH, palette } = look;
  const fresh = document.createElement('canvas');
  fresh.width = width;
  fresh.height = height;
  const g = fresh.getContext('2d', { alpha: false });
  const on = shownTextPhase();
  for (let i = 0; i < screen.cells.length / 2; ++i) {
    let ch = screen.cells[2 * i];
    const attr = screen.cells[2 * i + 1];
    if (ch === 0 || ((attr & 0x80) && !on)) ch = 32;
    paintCell(i, ch, attr & 0x0F, (attr >> 4) & 0x07, 0, g);
  }
  const shown = canvasPixels(), want = g.getImageData(0, 0, width, height).data;
  const { top, height: lineHeight } = underlineRows();
  const differ = [];
  for (let i = 0; i < screen.cells.length / 2; ++i) {
    const x0 = (i % COLUMNS) * cellW, y0 = Math.floor(i / COLUMNS) * cellH;
    let same = true;
    for (let y = y0; y < y0 + cellH && same; ++y) {
      for (let x = x0, k = 4 * (y * width + x0); x < x0 + cellW; ++x, k += 4) {
        if (shown[k] !== want[k] || shown[k + 1] !== want[k + 1] || shown[k + 2] !== want[k + 2]) { same = false; break; }
      }
    }
    if (same) continue;
    const fg = parseInt(palette[screen.cells[2 * i + 1] & 0x0F].slice(1), 16);
    let underline = true;
    for (let y = y0 + top; y < y0 + top + lineHeight; ++y) {
      for (let x = x0, k = 4 * (y * width + x0); x < x0 + cellW; ++x, k += 4) {
        if (((shown[k] << 16) | (shown[k + 1] << 8) | shown[k + 2]) !== fg) underline = false;
      }
    }
    differ.push({ row: Math.floor(i / COLUMNS) + 1, column: (i % COLUMNS) + 1, underline });
  }
  return { differ, cursor: { ...screen.cursor }, on: shownCursorPhase() };
}

const watchers = [];
afterPresent(() => {
  if (!watchers.length) return;
  const seen = snapshot();
  for (const w of watchers) w(seen);
});

window.veldoDebug = Object.freeze({
  ready: () => screen.glyphs !== null && screen.presents > 0,
  screen: snapshot,
  codes: () => Array.from({ length: screen.cells.length / 2 }, (_, i) => screen.cells[2 * i]),
  cell(row, column) {
    const { cells, glyphs } = screen;
    const i = 2 * ((row - 1) * COLUMNS + (column - 1));
    const attr = cells[i + 1];
    return { code: cells[i], glyph: String.fromCodePoint(glyphs[cells[i]]), fg: attr & 15, bg: (attr >> 4) & 7, blink: attr >= 128 };
  },
  // Calls `f` with a snapshot at every present.
  watch(f) { watchers.push(f); },
  // The last keys handed to the program, each with its answer (0 not its key, 1 its key,
  // 2 its key and the browser's too).
  keys: keyAnswers,
  tones: queuedTones,
  forecast: forecastLog,
  presses: () => presses.map((p) => ({ ...p, text: [...p.text] })),
  lockScreen: lockScreenTitle,
  waits: waitLog,
  wakeLock: wakeLockState,
  audio: audioState,
  canvas: () => ({ cellW: look.cellW, cellH: look.cellH, ...canvasSize(), presents: screen.presents }),
  paintedCursor,
  blink: () => ({ halfMs: look.blinkHalfMs, on: shownTextPhase() && blinkOn(modelMs()), msLeft: look.blinkHalfMs - (modelMs() % look.blinkHalfMs), cursorShown: shownCursorPhase() }),
  // All 256 glyphs as a 16 x 16 sheet, light grey on blue, as a PNG data URL.
  glyphSheet() {
    const { cellW, cellH, palette } = look;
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
    const { cellW, cellH } = look;
    const masks = glyphMasks();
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
