// CPU of a process and all its descendants, from /proc: for the browser benchmarks, whose
// work is spread over Chromium's many processes.
import fs from 'node:fs';
import { sleep } from '../web/test/harness.mjs';

const HZ = 100;  // the kernel's clock ticks in /proc/PID/stat

// User + system ticks of `root` and each process below it, by pid.
function tree(root) {
  const parent = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const f = fs.readFileSync(`/proc/${d}/stat`, 'utf8').split(') ')[1].split(' ');
      parent.set(Number(d), { ppid: Number(f[1]), cpu: Number(f[11]) + Number(f[12]) });
    } catch { /* gone */ }
  }
  const out = new Map();
  const add = (pid) => {
    if (!parent.has(pid)) return;
    out.set(pid, parent.get(pid).cpu);
    for (const [p, v] of parent) if (v.ppid === pid) add(p);
  };
  add(root);
  return out;
}

// CPU seconds of the tree under `pid` over the next `seconds`, counting processes that stay.
export async function treeCpuSeconds(pid, seconds) {
  const before = tree(pid);
  await sleep(seconds * 1000);
  const after = tree(pid);
  let ticks = 0;
  for (const [p, cpu] of after) ticks += cpu - (before.get(p) ?? 0);
  return ticks / HZ;
}
