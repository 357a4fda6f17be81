// The tones: square waves on the audio clock at model start + a fixed latency, exact
// lengths, through Web Audio once a gesture allows sound. In a workout the program hands
// over the tones of the next minutes at once (its forecast), so they sound on time however
// the browser slows the page; a key that changes the future replaces them from the first
// tone that differs. A tone whose time has come before it could be scheduled is dropped,
// never played late, and a tone once scheduled is never scheduled twice.
import { epoch, modelMs } from './clock.js';

const CYCLES_PER_SECOND = 1193182;
const LEAD_S = 0.05;     // scheduling headroom on top of what the audio device reports
const GUARD_S = 0.005;   // a change closer to the audio clock's present than this is too late
// Outside a workout the context sleeps, this long after its last tone (or its first start),
// so that the tail of a workout's siren and a quick next workout find it awake.
const SUSPEND_AFTER_S = 5;

// How the program sounds a tone, handed over at start (synth()): the same as the terminal's.
const sound = { level: 0, fadeS: 0, inaudibleHz: 0 };

const hint = document.getElementById('hint');
const AudioContextClass = window.AudioContext || window.webkitAudioContext;
let audio = null;       // the AudioContext, made at the first gesture
let master = null;
let latency = 0;        // seconds from a tone's model start to its sound
let offset = null;      // audio clock seconds at model time 0, less the latency; fixed per workout
let inWorkout = false;
let asleep = false;
let fresh = false;        // a workout has begun and its sound has not been anchored yet
let sleepTimer = 0;
const errors = [];        // what Web Audio refused, for the debug view

// The timeline as far as the page knows it: every tone from the program or its forecast,
// in order, each with the record of how it was scheduled.
let timeline = [];
let runs = [];          // runs of back-to-back audible tones on the audio clock
const records = [];     // the last tones the page was given, for the debug view
const forecasts = [];   // the last forecasts, for the debug view
const LOG = 4096;       // about a quarter of an hour of workout
let misses = 0;         // tones of the program that its forecast did not give

export function synth(level, fadeMs, inaudibleHz) {
  sound.level = level;
  sound.fadeS = fadeMs / 1000;
  sound.inaudibleHz = inaudibleHz;
  if (master) master.gain.value = level;
}

export function showHint() {
  if (!AudioContextClass) hint.textContent = 'This browser has no Web Audio: the workout runs silently.';
  else if (!audio || (audio.state !== 'running' && !asleep)) hint.textContent = 'Tap a button or press a key to turn the sound on.';
  else hint.textContent = '';
}

export function startAudio() {
  if (!AudioContextClass) return;
  if (!audio) {
    audio = new AudioContextClass({ latencyHint: 'interactive' });
    master = audio.createGain();
    master.gain.value = sound.level;
    master.connect(audio.destination);
    latency = (audio.baseLatency || 0) + (audio.outputLatency || 0) + LEAD_S;
    audio.onstatechange = () => {
      showHint();
      if (audio.state === 'running') reschedule();
    };
    audio.resume().then(showHint, showHint);
    if (!inWorkout) sleepSoon(0);
    return;
  }
  if (audio.state !== 'running' && !asleep) audio.resume().then(showHint, showHint);
}

// The audio clock's time at model time 0, less the latency, as the two clocks stand now.
// What is heard now was scheduled some time before (the output's pipeline, which a browser
// may report as less than it is): the latency covers at least that, so that a tone handed
// over when its time comes still finds room on the clock.
function freshOffset() {
  const stamp = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
  const reported = (audio.baseLatency || 0) + (audio.outputLatency || 0);
  if (stamp && stamp.contextTime > 0 && stamp.performanceTime > 0) {
    latency = Math.max(reported, audio.currentTime - stamp.contextTime) + LEAD_S;
    return stamp.contextTime - (stamp.performanceTime - epoch) / 1000;
  }
  latency = reported + LEAD_S;
  return audio.currentTime - modelMs() / 1000;
}

const running = () => audio && audio.state === 'running';
const audioAt = (cycles) => offset + latency + cycles / CYCLES_PER_SECOND;

function cosineCurve(from, to) {
  const n = 32, curve = new Float32Array(n);
  for (let i = 0; i < n; ++i) curve[i] = from + (to - from) * (0.5 - 0.5 * Math.cos((Math.PI * i) / (n - 1)));
  return curve;
}
const FADE_IN = cosineCurve(0, 1), FADE_OUT = cosineCurve(1, 0);

function fadeOf(t) { return Math.min(sound.fadeS, (t.end - t.start) / CYCLES_PER_SECOND / 4); }

// Puts tone `t` on the audio clock: as a new run after silence, or joined to the run that
// ends where it starts, its phase carried over. Too late: dropped.
function schedule(t) {
  const r = t.record;
  if (t.frequency >= sound.inaudibleHz || !running()) return;
  if (offset === null) offset = freshOffset();
  fresh = false;
  const at = audioAt(t.start), until = audioAt(t.end), now = audio.currentTime;
  if (at < now + GUARD_S) { r.dropped = true; return; }
  const fade = fadeOf(t);
  let run = runs[runs.length - 1];
  if (!run || run.end !== t.start || run.fadeAt < now + GUARD_S) {
    const osc = audio.createOscillator();
    const gain = audio.createGain();
    osc.type = 'square';
    osc.frequency.setValueAtTime(t.frequency, at);
    gain.gain.value = 0;
    gain.gain.setValueCurveAtTime(FADE_IN, at, fade);
    osc.connect(gain).connect(master);
    osc.start(at);
    run = { osc, gain, start: t.start, end: t.start, fadeAt: null, tones: [] };
    runs.push(run);
  } else {
    // Back to back: the same oscillator changes pitch, and the fade-out moves to the new end.
    run.osc.frequency.setValueAtTime(t.frequency, at);
    run.gain.gain.cancelScheduledValues(run.fadeAt);
    run.gain.gain.setValueAtTime(1, run.fadeAt);
  }
  run.fadeAt = until - fade;
  run.gain.gain.setValueCurveAtTime(FADE_OUT, run.fadeAt, fade);
  run.osc.stop(until);
  run.end = t.end;
  run.tones.push(t);
  Object.assign(r, { at, until, lead: at - now, offset, scheduledMs: modelMs(), dropped: false });
}

// Takes back every scheduled tone from model time `cut` on. A run already sounding keeps
// what it has played and what is too close to change.
function unschedule(cut) {
  const now = audio ? audio.currentTime : 0;
  const kept = [];
  for (const run of runs) {
    if (run.end <= cut) { kept.push(run); continue; }
    const stays = run.tones.filter((t) => t.start < cut || t.record.at < now + GUARD_S);
    for (const t of run.tones) if (!stays.includes(t)) t.record.cancelledMs = modelMs();
    if (!stays.length) {
      run.osc.disconnect();
      run.osc.stop();
      continue;
    }
    const last = stays[stays.length - 1];
    if (last !== run.tones[run.tones.length - 1]) {
      const until = audioAt(last.end), fade = fadeOf(last);
      run.osc.frequency.cancelScheduledValues(audioAt(last.end));
      run.gain.gain.cancelScheduledValues(Math.min(run.fadeAt, until - fade));
      run.gain.gain.setValueCurveAtTime(FADE_OUT, until - fade, fade);
      run.osc.stop(until);
      run.fadeAt = until - fade;
      run.end = last.end;
      run.tones = stays;
    }
    kept.push(run);
  }
  runs = kept;
}

function add(start, end, frequency, how) {
  const record = { frequency, start, end, startMs: (start * 1000) / CYCLES_PER_SECOND,
    lengthMs: ((end - start) * 1000) / CYCLES_PER_SECOND, queuedMs: modelMs(), how, at: null, until: null,
    lead: null, offset: null, dropped: null, cancelledMs: null };
  records.push(record);
  if (records.length > LOG) records.splice(0, records.length - LOG);
  const t = { start, end, frequency, record };
  timeline.push(t);
  try {
    schedule(t);
  } catch (e) {
    errors.push(String(e));
  }
}

const same = (a, start, end, frequency) => a.start === start && a.end === end && a.frequency === frequency;

// The forecast: the tones from `from` on, up to `until`, in place of what the page had.
export function forecast(from, until, flat, spentMs) {
  const count = flat.length / 3;
  const first = timeline.findIndex((t) => t.start >= from);
  const old = first < 0 ? [] : timeline.slice(first);
  let i = 0;
  while (i < count && i < old.length && same(old[i], flat[3 * i], flat[3 * i + 1], flat[3 * i + 2])) ++i;
  // The program's own tones are the truth: a forecast that differs from one is at fault.
  for (let k = i; k < old.length; ++k) if (old[k].record.how === 'program') ++misses;
  const cut = i < old.length ? Math.min(old[i].start, i < count ? flat[3 * i] : Infinity) : i < count ? flat[3 * i] : Infinity;
  forecasts.push({ ms: modelMs(), from, until, tones: count, kept: i, spentMs, cut: Number.isFinite(cut) ? cut : null });
  if (forecasts.length > LOG) forecasts.splice(0, forecasts.length - LOG);
  if (!Number.isFinite(cut)) return;
  unschedule(cut);
  timeline = timeline.filter((t) => t.start < cut);
  for (let k = i; k < count; ++k) add(flat[3 * k], flat[3 * k + 1], flat[3 * k + 2], 'forecast');
  forget();
}

// A tone the program queued: `foreseen` 1 when the forecast gave it, -1 when the forecast
// gave something else, 0 when no forecast holds there (after a key, at a workout's start,
// past the forecast's end): then it is the future from its start on, scheduled now.
export function tone(start, end, frequency, foreseen = 0) {
  if (foreseen < 0) ++misses;
  if (foreseen !== 0) return;
  const i = timeline.findIndex((t) => t.start >= start);
  if (i >= 0 && same(timeline[i], start, end, frequency)) return;  // the old future had it too
  if (i >= 0) {
    unschedule(start);
    timeline = timeline.slice(0, i);
  }
  add(start, end, frequency, 'program');
  forget();
}

// What has sounded is no longer needed on the timeline.
function forget() {
  if (!running() || offset === null) {
    if (timeline.length > LOG) timeline = timeline.slice(-LOG);  // silent: nothing to keep for
    return;
  }
  const past = audio.currentTime - 1;
  runs = runs.filter((r) => audioAt(r.end) > past);
  if (timeline.length > 4096) timeline = timeline.filter((t) => audioAt(t.end) > past);
}

// The context (re)started its clock in a workout: begun late, or suspended by the browser
// meanwhile. What has begun to sound counts as heard; everything else goes on the clock
// again from a fresh offset, or is dropped where its time has passed.
function reschedule() {
  if (!inWorkout) return;
  const now = audio.currentTime;
  const begun = (t) => t.record.at !== null && t.record.at < now + GUARD_S;
  for (const r of runs) {
    r.osc.disconnect();
    r.osc.stop();
  }
  runs = [];
  offset = freshOffset();
  // At a workout's start the context has just woken: where waking took longer than the
  // latency allows, the workout's sound starts that much later rather than losing its beep.
  const first = timeline.find((t) => !begun(t) && !t.record.dropped && t.frequency < sound.inaudibleHz);
  if (fresh && first && audioAt(first.start) < now + LEAD_S) offset += now + LEAD_S - audioAt(first.start);
  fresh = false;
  for (const t of timeline) {
    if (begun(t) || t.record.dropped) continue;
    if (t.record.at !== null) t.record.cancelledMs = modelMs();
    t.record.at = null;
    try {
      schedule(t);
    } catch (e) {
      errors.push(String(e));
    }
  }
}

// A workout runs: the context is awake through it, and sleeps once its last tone is over.
export function workoutSound(on) {
  inWorkout = on;
  clearTimeout(sleepTimer);
  if (!audio) return;
  if (on) {
    offset = null;  // anchored again at the workout's first tone
    fresh = true;
    asleep = false;
    if (audio.state !== 'running') audio.resume().then(showHint, showHint);
    return;
  }
  const last = runs.length && offset !== null ? audioAt(runs[runs.length - 1].end) : 0;
  sleepSoon(Math.max(0, last - audio.currentTime));
}

function sleepSoon(afterS) {
  clearTimeout(sleepTimer);
  sleepTimer = setTimeout(() => {
    if (inWorkout || !audio) return;
    asleep = true;
    audio.suspend().then(showHint, showHint);
  }, (afterS + SUSPEND_AFTER_S) * 1000);
}

// For the debug view.
export const queuedTones = () => records.map((t) => ({ ...t }));
export const forecastLog = () => ({ misses, errors: [...errors], forecasts: forecasts.map((f) => ({ ...f })) });
export const audioState = () => ({ state: audio ? audio.state : AudioContextClass ? 'not started' : 'missing', latency,
  sampleRate: audio ? audio.sampleRate : 0, currentTime: audio ? audio.currentTime : 0, offset, asleep });
