// The 80 x 25 cells the program presented, and which of them look different from what the
// canvas shows, so that a present repaints only those.
import { modelMs } from './clock.js';

export const COLUMNS = 80;
export const ROWS = 25;

export const screen = {
  glyphs: null,   // code -> Unicode code point, from the program's table
  cells: new Uint8Array(2 * COLUMNS * ROWS),  // character, attribute
  cursor: { row: 1, column: 1, visible: false },
  blinkOn: true,  // the program's blink phase: blinking text shown or blank
  presents: 0,
  redrawn: 0,     // cells drawn by the last draw
};

const presentHooks = [];
// Calls `f` after every present, in the order asked.
export const afterPresent = (f) => presentHooks.push(f);
export function presented() { for (const f of presentHooks) f(); }

const drawn = new Int32Array(COLUMNS * ROWS).fill(-1);  // what each cell shows, -1 unknown

// The canvas was cleared or resized: every cell is to be drawn again.
export function forgetDrawn() { drawn.fill(-1); }

// The cell the cursor stands in, -1 when it is hidden. Column 81 stands past the end of the
// row; the cursor shows in column 80.
export function cursorCell() {
  const { cursor } = screen;
  return cursor.visible ? (cursor.row - 1) * COLUMNS + Math.min(cursor.column, COLUMNS) - 1 : -1;
}

// Calls `paint(i, ch, fg, bg, under)` for each cell whose look changed, with blinking text
// in phase `on` and the cursor's underline shown when `cursorOn`. Returns whether any text
// blinks.
export function diffCells(on, cursorOn, paint) {
  const { cells } = screen;
  const underCell = cursorOn ? cursorCell() : -1;
  let blinking = false;
  screen.redrawn = 0;
  for (let i = 0; i < COLUMNS * ROWS; ++i) {
    let ch = cells[2 * i];
    const attr = cells[2 * i + 1];
    const blink = (attr & 0x80) !== 0;
    if (blink && ch !== 32 && ch !== 0) blinking = true;
    if (ch === 0 || (blink && !on)) ch = 32;
    const fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    const under = i === underCell ? 1 : 0;
    const look = ch | (fg << 8) | (bg << 12) | (under << 16);
    if (drawn[i] === look) continue;
    drawn[i] = look;
    ++screen.redrawn;
    paint(i, ch, fg, bg, under);
  }
  return blinking;
}

export function rowText(r) {
  const { cells, glyphs } = screen;
  let s = '';
  for (let c = 0; c < COLUMNS; ++c) s += String.fromCodePoint(glyphs[cells[2 * ((r - 1) * COLUMNS + c)]]);
  return s;
}

export function snapshot() {
  const rows = [];
  for (let r = 1; r <= ROWS; ++r) rows.push(rowText(r));
  return { ms: modelMs(), pageMs: performance.now(), rows, cursor: { ...screen.cursor }, redrawn: screen.redrawn };
}
