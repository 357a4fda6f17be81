// The page on a phone: held upright it says once, briefly, that turning it gives a larger
// screen; on its side the first tap asks for the whole screen where the browser allows.
const TURN_HINT_MS = 4000;

const touch = window.matchMedia('(pointer: coarse)');
const portrait = window.matchMedia('(orientation: portrait)');
const turn = document.getElementById('turn');

function hideTurn() { turn.hidden = true; }

if (touch.matches && portrait.matches) {
  turn.hidden = false;
  setTimeout(hideTurn, TURN_HINT_MS);
  portrait.addEventListener('change', hideTurn, { once: true });
}

let askedFullscreen = false;
document.addEventListener('pointerup', (e) => {
  hideTurn();
  if (askedFullscreen || e.pointerType === 'mouse' || portrait.matches) return;
  if (!document.fullscreenEnabled || document.fullscreenElement) return;
  askedFullscreen = true;
  document.documentElement.requestFullscreen({ navigationUI: 'hide' }).catch(() => {});
});
