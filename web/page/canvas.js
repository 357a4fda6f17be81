// The canvas: whole device pixels per cell, each changed cell painted from the glyph masks
// tinted in its colours, blinking text in the phase the program gave, and the cursor's
// blink kept by a timer of the page's own while the cursor shows.
import { modelMs } from './clock.js';
import { COLUMNS, ROWS, screen, forgetDrawn, diffCells } from './cells.js';
import { makeMasks } from './glyphs.js';

const canvas = document.getElementById('cells');
const context = canvas.getContext('2d', { alpha: false });

export const look = {
  palette: null,   // colour -> '#rrggbb'
  blinkHalfMs: 0,
  cellW: 0,
  cellH: 0,
};
let masks = null;  // one row of 256 white glyphs, cellW x cellH each
let tinted = [];   // the same row in each colour, made when first needed
let blinkTimer = 0;
const MAX_STRETCH = 2;  // of a cell's height over its usual twice its width

export const blinkOn = (ms) => Math.floor(ms / look.blinkHalfMs) % 2 === 0;
// The underline cursor blinks at the rate of blinking text, shown in the first half.
const cursorHalfMs = () => look.blinkHalfMs;
export const cursorOn = (ms) => Math.floor(ms / cursorHalfMs()) % 2 === 0;
let drawnTextOn = true;  // the text blink phase the canvas shows
let drawnCursorOn = false;  // and whether it shows the cursor's underline

export function canvasSize() { return { width: canvas.width, height: canvas.height }; }
export const canvasPixels = () => context.getImageData(0, 0, canvas.width, canvas.height).data;

export function glyphMasks() {
  if (!masks) masks = makeMasks(screen.glyphs, look.cellW, look.cellH);
  return masks;
}

export function fitCanvas() {
  const area = document.getElementById('screen');
  const dpr = window.devicePixelRatio || 1;
  // Whole device pixels per cell, 1:2 like a terminal's, so that every glyph is drawn
  // sharp at its size. Where the window is narrow and tall (a phone held upright) the
  // cells grow taller, up to 1:4, so that the big digits and the text use the height.
  const width = area.clientWidth * dpr, height = area.clientHeight * dpr;
  const w = Math.max(1, Math.floor(Math.min(width / COLUMNS, height / (2 * ROWS))));
  const upright = height > width;
  const h = upright ? Math.max(2 * w, Math.min(MAX_STRETCH * 2 * w, Math.floor(height / ROWS))) : 2 * w;
  if (w === look.cellW && h === look.cellH) return;
  look.cellW = w;
  look.cellH = h;
  canvas.width = COLUMNS * look.cellW;
  canvas.height = ROWS * look.cellH;
  canvas.style.width = `${canvas.width / dpr}px`;
  canvas.style.height = `${canvas.height / dpr}px`;
  canvas.style.visibility = 'visible';
  masks = null;
  tinted = [];
  forgetDrawn();
  if (screen.glyphs) draw();
}

export function tint(colour) {
  if (!tinted[colour]) {
    const m = glyphMasks();
    const c = document.createElement('canvas');
    c.width = m.width;
    c.height = m.height;
    const g = c.getContext('2d');
    g.drawImage(m, 0, 0);
    g.globalCompositeOperation = 'source-in';
    g.fillStyle = look.palette[colour];
    g.fillRect(0, 0, c.width, c.height);
    tinted[colour] = c;
  }
  return tinted[colour];
}

// The rows of a cell the underline cursor fills: the PC's scan lines 13 and 14 of 16.
export function underlineRows() {
  const top = Math.round((look.cellH * 13) / 16);
  return { top, height: Math.max(1, Math.round((look.cellH * 15) / 16) - top) };
}

// Paints cell `i` into `g` (the page's canvas unless told).
export function paintCell(i, ch, fg, bg, under, g = context) {
  const { cellW, cellH, palette } = look;
  const x = (i % COLUMNS) * cellW, y = Math.floor(i / COLUMNS) * cellH;
  g.fillStyle = palette[bg];
  g.fillRect(x, y, cellW, cellH);
  if (ch !== 32) g.drawImage(tint(fg), ch * cellW, 0, cellW, cellH, x, y, cellW, cellH);
  if (under) {
    // The PC's underline cursor, in the cell's foreground colour.
    const { top, height } = underlineRows();
    g.fillStyle = palette[fg];
    g.fillRect(x, y + top, cellW, height);
  }
}

export const shownTextPhase = () => drawnTextOn;
export const shownCursorPhase = () => drawnCursorOn;

// Draws the cells whose look changed: character, colours, blink phase and the cursor.
export function draw() {
  if (!look.cellW) return;
  glyphMasks();
  const now = modelMs();
  drawnTextOn = screen.blinkOn;
  drawnCursorOn = screen.cursor.visible && cursorOn(now);
  diffCells(drawnTextOn, drawnCursorOn, (i, ch, fg, bg, under) => paintCell(i, ch, fg, bg, under));
  clearTimeout(blinkTimer);
  blinkTimer = 0;
  // The cursor's next flip; blinking text flips when the program presents its next phase.
  if (screen.cursor.visible) {
    const half = cursorHalfMs();
    const next = (Math.floor(now / half) + 1) * half;
    blinkTimer = setTimeout(draw, Math.max(1, Math.ceil(next - modelMs())));
  }
}

// Sized before the program starts, so that its first screen moves nothing.
fitCanvas();
window.addEventListener('resize', fitCanvas);
if (window.ResizeObserver) new ResizeObserver(fitCanvas).observe(document.getElementById('screen'));
