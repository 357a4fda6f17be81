// The program's waits: it sleeps in Asyncify until its deadline or the next key.
let waiter = null, waitTimer = 0;

// Resumes the program now, if it sleeps.
export function wake() {
  if (!waiter) return;
  const w = waiter;
  waiter = null;
  clearTimeout(waitTimer);
  w();
}

// `resume` is called after `ms`, never when `ms` is negative, or by wake() before.
export function wait(ms, resume) {
  waiter = resume;
  if (ms >= 0) waitTimer = setTimeout(wake, ms);
}
