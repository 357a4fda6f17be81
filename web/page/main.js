// The page around the program (veldo.js, veldo.wasm): it draws the 80 x 25 cells, turns
// keys and the touch buttons into key events, sounds the tones through Web Audio, holds a
// screen wake lock while a workout runs and registers the service worker that keeps the
// page working offline. veldo.js, a deferred script after this module, finds Module here.
import { Module } from './program.js';
import { showHint } from './audio.js';
import './keys.js';
import './debug.js';
import './layout.js';
import './mirror.js';
import './offline.js';

window.Module = Module;
showHint();
document.getElementById('again').addEventListener('click', () => location.reload());
