// The 256 glyphs as white masks, one row of cells: box drawing and blocks as geometry, so
// that they join across cells; the rest from the system's monospace font, drawn at the
// cell's device-pixel size.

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

function drawBox(g, x0, arms, cellW, cellH) {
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
function drawShade(g, x0, lit, cellW, cellH) {
  const d = Math.max(1, Math.round(cellW / 8));
  for (let y = 0, j = 0; y < cellH; y += d, ++j) {
    for (let x = 0, i = 0; x < cellW; x += d, ++i) {
      const k = (j % 2) * 2 + ((i + (j >> 1)) % 2);
      const on = lit === 1 ? k === 0 : lit === 2 ? (i + j) % 2 === 0 : k !== 3;
      if (on) g.fillRect(x0 + x, y, Math.min(d, cellW - x), Math.min(d, cellH - y));
    }
  }
}

// `glyphs` maps each code to its Unicode code point; code c is drawn at x = c * cellW.
export function makeMasks(glyphs, cellW, cellH) {
  const row = document.createElement('canvas');
  row.width = 256 * cellW;
  row.height = cellH;
  const g = row.getContext('2d');
  g.fillStyle = '#fff';
  // Characters are laid out in a cell of the usual 1:2 and stretched to a taller one.
  const usualH = Math.min(cellH, 2 * cellW), stretch = cellH / usualH;
  const size = Math.max(4, Math.floor(Math.min(usualH * 0.8, cellW / 0.6)));
  g.font = `${size}px "DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", "Menlo", "Consolas", monospace`;
  g.textAlign = 'center';
  g.textBaseline = 'alphabetic';
  const m = g.measureText('\u2588');
  const ascent = m.fontBoundingBoxAscent || size * 0.76;
  const descent = m.fontBoundingBoxDescent || size * 0.24;
  const baseline = Math.round((usualH - ascent - descent) / 2 + ascent);
  const half = Math.floor(cellH / 2), halfW = Math.floor(cellW / 2);
  for (let code = 0; code < 256; ++code) {
    const x0 = code * cellW;
    const u = glyphs[code];
    g.save();
    g.beginPath();
    g.rect(x0, 0, cellW, cellH);
    g.clip();
    if (BOX[u]) drawBox(g, x0, BOX[u], cellW, cellH);
    else if (u === 0x2588) g.fillRect(x0, 0, cellW, cellH);
    else if (u === 0x2584) g.fillRect(x0, half, cellW, cellH - half);
    else if (u === 0x2580) g.fillRect(x0, 0, cellW, half);
    else if (u === 0x258C) g.fillRect(x0, 0, halfW, cellH);
    else if (u === 0x2590) g.fillRect(x0 + halfW, 0, cellW - halfW, cellH);
    else if (u >= 0x2591 && u <= 0x2593) drawShade(g, x0, u - 0x2590, cellW, cellH);
    else if (u !== 0x20 && u !== 0xA0) {
      const ch = String.fromCodePoint(u);
      const w = g.measureText(ch).width;
      // A glyph from a wider fallback font is narrowed to its cell, never cut or spilled.
      const squeeze = w > cellW ? cellW / w : 1;
      g.translate(x0 + cellW / 2, baseline * stretch);
      g.scale(squeeze, stretch);
      g.fillText(ch, 0, 0);
    }
    g.restore();
  }
  return row;
}
