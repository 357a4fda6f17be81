// What the program (veldo.js, veldo.wasm) reaches as Module.veldoPage: the clock, the
// screen, its waits, its tones, whether a workout runs and its end.
import { modelMs } from './clock.js';
import { screen, presented } from './cells.js';
import { look, fitCanvas, draw } from './canvas.js';
import { wait } from './waits.js';
import { tone, forecast, synth } from './audio.js';
import { workout } from './wakelock.js';
import { setDigitFont } from './mirror.js';

// Every key press as the program reads it, for the tests' reference run.
export const presses = [];

const page = {
  now: modelMs,
  start(glyphTable, colours, blinkHalf, level, fadeMs, inaudibleHz) {
    synth(level, fadeMs, inaudibleHz);
    screen.glyphs = glyphTable;
    look.palette = Array.from(colours, (c) => `#${c.toString(16).padStart(6, '0')}`);
    look.blinkHalfMs = blinkHalf;
    fitCanvas();
  },
  present(bytes, row, column, visible, blinkOn) {
    screen.cells.set(bytes);
    screen.blinkOn = blinkOn;
    screen.cursor.row = row;
    screen.cursor.column = column;
    screen.cursor.visible = visible;
    ++screen.presents;
    draw();
    presented();
  },
  digitFont(codes) { setDigitFont(codes); },
  wait,
  tone,
  forecast,
  pressed(at, kind, text) { presses.push({ at, kind, text }); },
  workout,
  ended() {
    page.workout(false);
    document.body.classList.add('ended');
    document.getElementById('hint').textContent = '';
  },
};

// The Emscripten module's settings, read by veldo.js as the global Module.
export const Module = { veldoPage: page, noExitRuntime: true };
