// Where the workout stands, on the lock screen and in the browser's media controls (the
// Media Session), where the browser shows them: "Set 2 of 4 · rest", at every phase change.
// Read from the screen the program presents, as a person would read it.
import { rowText, afterPresent } from './cells.js';

const session = 'mediaSession' in navigator ? navigator.mediaSession : null;
const Metadata = window.MediaMetadata;
let running = false, title = '';
let set = 0, total = 0, firstSide = false, after = null;  // what the last phases showed

function phase() {
  const head = rowText(2);
  let m = head.match(/ SET +(\d+) of +(\d+) /);
  if (m) {
    if (after !== 'exercise') firstSide = head.includes('* 2') && !firstSide;
    set = +m[1]; total = +m[2]; after = 'exercise';
    return `Set ${set} of ${total} · exercise`;
  }
  if (head.includes('SECOND REST')) {
    m = rowText(25).match(/Completed +(\d+) of +(\d+)/);
    if (m) { set = +m[1]; total = +m[2]; }
    after = 'rest';
    return `Set ${set}${total ? ` of ${total}` : ''} · rest`;
  }
  if (head.includes('COUNT DOWN')) {
    // The second side of a split set counts down under its own set's number.
    const next = after === 'exercise' && firstSide ? set : set + 1;
    return `Set ${next}${total ? ` of ${total}` : ''} · countdown`;
  }
  return null;
}

function show(text) {
  if (text === title) return;
  title = text;
  if (!session) return;
  session.metadata = text && Metadata ? new Metadata({ title: text, artist: 'VELDO' }) : null;
  session.playbackState = text ? 'playing' : 'none';
}

let hooked = false;

export function lockScreenWorkout(on) {
  if (!hooked) {
    hooked = true;
    afterPresent(() => {
      if (!running) return;
      const p = phase();
      if (p) show(p);
    });
  }
  running = on;
  if (on) { set = 0; total = 0; firstSide = false; after = null; }
  else show('');
}

// For the debug view.
export const lockScreenTitle = () => title;
