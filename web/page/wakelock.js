// The screen wake lock, held while a workout runs; with it the sound wakes and sleeps, and
// the lock screen tells where the workout stands.
import { modelMs } from './clock.js';
import { workoutSound } from './audio.js';
import { lockScreenWorkout } from './lockscreen.js';

let wantLock = false, lock = null, asking = false;
const lockEvents = [];

async function takeLock() {
  if (!('wakeLock' in navigator)) { lockEvents.push({ what: 'unsupported', ms: modelMs() }); return; }
  if (lock || asking) return;
  asking = true;
  try {
    const l = await navigator.wakeLock.request('screen');
    lockEvents.push({ what: 'taken', ms: modelMs() });
    l.addEventListener('release', () => { lockEvents.push({ what: 'released', ms: modelMs() }); if (lock === l) lock = null; });
    lock = l;
    if (!wantLock) l.release();
  } catch (e) {
    lockEvents.push({ what: 'refused', ms: modelMs(), why: String(e && e.name) });
  } finally {
    asking = false;
  }
}

export function workout(running) {
  workoutSound(running);
  lockScreenWorkout(running);
  wantLock = running;
  if (running) takeLock();
  else if (lock) lock.release();
}

// The browser lets go of the lock when the page is hidden; take it again on return.
document.addEventListener('visibilitychange', () => {
  if (wantLock && document.visibilityState === 'visible') takeLock();
});

// For the debug view.
export const wakeLockState = () => ({ held: lock !== null, wanted: wantLock, events: lockEvents.map((e) => ({ ...e })) });
