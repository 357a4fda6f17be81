// The program's waits: it sleeps in Asyncify until its deadline or the next key. However
// late the browser runs the timer (a hidden page's once a second or once a minute, a frozen
// page not at all), the program catches up in model time when it wakes; each wake-up's
// work is logged for the tests and the figures.
import { modelMs } from './clock.js';

let waiter = null, waitTimer = 0;
let woke = null;          // when the program was last resumed, while it runs
const wakeups = [];       // { ms, late, busy }: each resumption, how late, how long it ran
let asked = 0;            // when the last timer was due

// Resumes the program now, if it sleeps.
export function wake() {
  if (!waiter) return;
  const w = waiter;
  waiter = null;
  clearTimeout(waitTimer);
  const now = modelMs();
  woke = { ms: now, late: asked ? Math.max(0, now - asked) : 0, busy: 0 };
  asked = 0;
  w();
}

// `resume` is called after `ms`, never when `ms` is negative, or by wake() before.
export function wait(ms, resume) {
  if (woke) {
    woke.busy = modelMs() - woke.ms;
    wakeups.push(woke);
    if (wakeups.length > 20000) wakeups.splice(0, 10000);
    woke = null;
  }
  waiter = resume;
  if (ms >= 0) {
    asked = modelMs() + ms;
    waitTimer = setTimeout(wake, ms);
  }
}

// Back in front, or thawed: the program catches up and shows the present at once, not at
// whatever time the browser had put off its timer to.
document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'visible') wake(); });
document.addEventListener('resume', wake);

// For the debug view: the wake-ups since model time `sinceMs`.
export const waitLog = (sinceMs = 0) => wakeups.filter((w) => w.ms >= sinceMs).map((w) => ({ ...w }));
