// Keys and the touch buttons, handed to the program as key events. The program answers at
// once whether a key is its own and whether the browser may still act on it, so the page
// prevents exactly the defaults of the keys the program takes.
import { epoch } from './clock.js';
import { Module } from './program.js';
import { wake } from './waits.js';
import { startAudio } from './audio.js';

const NOT_TAKEN = 0, TAKEN = 1;  // 2: taken, and the browser may act on it too
const encoder = new TextEncoder();
const answers = [];  // the last keys and what the program said, for the debug view
let sent = 0;

// The program's answer for `key`: a direct call into the module, never a Promise, even while
// the program sleeps.
function sendKey(key, flags, at) {
  if (!Module.calledRun) return NOT_TAKEN;
  const at_ = Module._veldo_key_name();
  const buffer = Module.HEAPU8.subarray(at_, at_ + 63);
  const { read, written } = encoder.encodeInto(key, buffer);
  let r = NOT_TAKEN;
  if (read === key.length) {  // a longer name is none of the program's keys
    Module.HEAPU8[at_ + written] = 0;
    r = Module._veldo_key(flags, at - epoch);
  }
  answers.push({ n: sent++, key, flags, answer: r });
  if (answers.length > 64) answers.shift();
  if (r !== NOT_TAKEN) wake();
  return r;
}

export const keyAnswers = () => answers.map((a) => ({ ...a }));

const REPEAT = 16;
function flagsOf(e) {
  return (e.ctrlKey ? 1 : 0) | (e.altKey ? 2 : 0) | (e.shiftKey ? 4 : 0) | (e.metaKey ? 8 : 0) | (e.repeat ? REPEAT : 0);
}

// Making the AudioContext takes tens of milliseconds: after the frame that shows what the
// key did. A key press leaves the page allowed to start sound later.
function startAudioSoon() {
  requestAnimationFrame(() => setTimeout(startAudio));
}

window.addEventListener('keydown', (e) => {
  if (e.key === 'F1') e.preventDefault();  // the browser's help, even before the program runs
  if (sendKey(e.key, flagsOf(e), e.timeStamp || performance.now()) === TAKEN) e.preventDefault();
  startAudioSoon();
});
// Chrome opens its help from F1's keyup too on some systems.
window.addEventListener('keyup', (e) => { if (e.key === 'F1') e.preventDefault(); });

// Held down, the arrows repeat as a key does: after a pause, then steadily.
const REPEAT_DELAY_MS = 500;
const REPEAT_EVERY_MS = 50;

for (const button of document.querySelectorAll('#buttons button')) {
  const key = button.dataset.key;
  const repeats = key === 'ArrowLeft' || key === 'ArrowRight';
  let timer = 0;
  const stop = () => { clearTimeout(timer); timer = 0; };
  const again = () => {
    if (!button.classList.contains('down')) return;
    sendKey(key, REPEAT, performance.now());
    timer = setTimeout(again, REPEAT_EVERY_MS);
  };
  button.addEventListener('pointerdown', (e) => {
    e.preventDefault();  // no focus, no emulated mouse events, no double-tap zoom
    button.classList.add('down');
    sendKey(key, 0, e.timeStamp || performance.now());
    startAudioSoon();
    stop();
    if (repeats) timer = setTimeout(again, REPEAT_DELAY_MS);
  });
  const up = () => { button.classList.remove('down'); stop(); };
  button.addEventListener('pointerup', up);
  button.addEventListener('pointercancel', up);
  button.addEventListener('pointerleave', up);
  button.addEventListener('contextmenu', (e) => e.preventDefault());
}
// A touch counts as the gesture that may start sound only when it ends, so each of these
// tries at once (a mouse's press tries after its frame, above and below).
for (const type of ['pointerup', 'touchend', 'click']) document.addEventListener(type, startAudio);
document.addEventListener('pointerdown', startAudioSoon);
