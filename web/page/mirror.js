// The screen as text for screen readers, never seen: each row with its frames and blocks
// left out, the big number read as a number, and a polite live region that says the
// heading when it changes, the count at each change and each prompt as it appears.
import { COLUMNS, ROWS, screen, rowText, afterPresent } from './cells.js';

const GLYPH_ROWS = 16, GLYPH_WIDTH = 18, GLYPHS = 10;  // glyph k shows k, glyph 10 shows 0
let font = null;  // GLYPHS * GLYPH_ROWS rows of GLYPH_WIDTH codes, from the program

export function setDigitFont(codes) { font = codes; }

// Box drawing and blocks say nothing read aloud.
const GRAPHIC = /[\u2500-\u259F]/g;
export const rowAsText = (row) => row.replace(GRAPHIC, ' ').replace(/\s+/g, ' ').trim();

function glyphAt(top, column) {
  const { cells } = screen;
  for (let g = 0; g < GLYPHS; ++g) {
    let same = true;
    for (let r = 0; r < GLYPH_ROWS && same; ++r) {
      const at = 2 * ((top - 1 + r) * COLUMNS + column - 1);
      const want = (g * GLYPH_ROWS + r) * GLYPH_WIDTH;
      for (let c = 0; c < GLYPH_WIDTH; ++c) {
        const code = cells[at + 2 * c] || 32;
        if (code !== font[want + c]) { same = false; break; }
      }
    }
    if (same) return g === GLYPHS - 1 ? 0 : g + 1;
  }
  return null;
}

// The big number on screen, or null: the digits of glyphs side by side, leading zeros
// dropped.
export function bigNumber() {
  if (!font) return null;
  const { cells } = screen;
  const block = font.find((c) => c !== 32);
  for (let top = 1; top + GLYPH_ROWS - 1 <= ROWS; ++top) {
    let inked = false;
    for (let c = 0; c < COLUMNS && !inked; ++c) inked = cells[2 * ((top - 1) * COLUMNS + c)] === block;
    if (!inked) continue;
    let digits = '';
    for (let column = 1; column + GLYPH_WIDTH - 1 <= COLUMNS; ++column) {
      const d = glyphAt(top, column);
      if (d === null) continue;
      digits += d;
      column += GLYPH_WIDTH - 1;
    }
    if (digits) return Number(digits);
  }
  return null;
}

const mirror = document.getElementById('mirror');
const announce = document.getElementById('announce');
const rows = [];
for (let r = 1; r <= ROWS; ++r) rows.push(mirror.appendChild(document.createElement('p')));
const count = mirror.appendChild(document.createElement('p'));
count.dataset.count = '';

const isPrompt = (text) => /SPACE|F1|key/.test(text);
let said = { heading: null, count: null, prompts: new Set() };

afterPresent(() => {
  if (!screen.glyphs) return;
  const texts = [];
  for (let r = 1; r <= ROWS; ++r) {
    const text = rowAsText(rowText(r));
    texts.push(text);
    if (rows[r - 1].textContent !== text) rows[r - 1].textContent = text;
    rows[r - 1].hidden = text === '';
  }
  const n = bigNumber();
  count.textContent = n === null ? '' : String(n);
  count.hidden = n === null;

  const heading = texts.slice(0, 3).find((t) => t !== '') ?? '';
  const prompts = new Set(texts.filter((t) => t !== heading && isPrompt(t)));
  const news = [];
  if (heading !== said.heading && heading !== '') news.push(heading);
  if (n !== null && n !== said.count) news.push(String(n));
  for (const p of prompts) if (!said.prompts.has(p)) news.push(p);
  said = { heading, count: n, prompts };
  if (news.length) announce.textContent = news.join('. ');
});
