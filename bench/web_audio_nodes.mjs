// What tones waiting in a running AudioContext cost: CPU over all of Chromium's processes
// for 30 s with the context running and nothing scheduled, and with 300 runs of sound
// (an oscillator and a gain each) waiting to start, as a workout's forecast leaves them.
//   node bench/web_audio_nodes.mjs [SECONDS]
import fs from 'node:fs';
import { launchBrowser, sleep } from '../web/test/harness.mjs';

const SECONDS = Number(process.argv[2] || 30);

function cpuTicks(root) {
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

for (const runs of [0, 300]) {
  const { browser, close } = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto('about:blank');
    await page.evaluate((n) => {
      document.body.innerHTML = '<button id="go">go</button>';
      document.getElementById('go').onclick = () => {
        const a = new AudioContext();
        window.context = a;
        const master = a.createGain();
        master.connect(a.destination);
        for (let i = 0; i < n; ++i) {
          const osc = a.createOscillator(), gain = a.createGain();
          osc.connect(gain).connect(master);
          osc.start(a.currentTime + 600 + i);
          osc.stop(a.currentTime + 600.2 + i);
        }
      };
    }, runs);
    await page.click('#go');  // a gesture, so that the context runs
    await sleep(2000);
    const before = cpuTicks(browser.process().pid);
    await sleep(SECONDS * 1000);
    const after = cpuTicks(browser.process().pid);
    let ticks = 0;
    for (const [p, c] of after) ticks += c - (before.get(p) ?? 0);
    const state = await page.evaluate(() => window.context.state);
    console.log(`${String(runs).padStart(3)} runs waiting: ${(ticks / 100).toFixed(2)} s CPU in ${SECONDS} s (context ${state})`);
  } finally {
    await close();
  }
}
