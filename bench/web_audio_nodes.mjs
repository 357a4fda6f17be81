// What tones waiting in a running AudioContext cost: CPU over all of Chromium's processes
// for 30 s with the context running and nothing scheduled, and with 300 runs of sound
// (an oscillator and a gain each) waiting to start, as a workout's forecast leaves them.
//   node bench/web_audio_nodes.mjs [SECONDS]
import { treeCpuSeconds } from './process_cpu.mjs';
import { launchBrowser, sleep } from '../web/test/harness.mjs';

const SECONDS = Number(process.argv[2] || 30);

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
    const cpu = await treeCpuSeconds(browser.process().pid, SECONDS);
    const state = await page.evaluate(() => window.context.state);
    console.log(`${String(runs).padStart(3)} runs waiting: ${cpu.toFixed(2)} s CPU in ${SECONDS} s (context ${state})`);
  } finally {
    await close();
  }
}
