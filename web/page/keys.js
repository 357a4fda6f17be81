// Keys and the touch buttons, handed to the program as key events.
import { epoch } from './clock.js';
import { Module } from './program.js';
import { wake } from './waits.js';
import { startAudio } from './audio.js';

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
