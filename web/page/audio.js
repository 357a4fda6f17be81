// The tones: square waves at model start + a fixed latency, exact lengths, through Web
// Audio once a gesture allows sound.
import { epoch, modelMs } from './clock.js';

const CYCLES_PER_SECOND = 1193182;
// Tones at 20 kHz and above are the program's timed silences.
const INAUDIBLE_HZ = 20000;
const LEVEL = 0.2;      // of full scale, as the terminal's sound output plays it
const FADE_S = 0.001;   // raised-cosine fade where sound meets silence, inside the tone
const LEAD_S = 0.05;    // scheduling headroom on top of what the audio device reports

const hint = document.getElementById('hint');
const AudioContextClass = window.AudioContext || window.webkitAudioContext;
let audio = null;       // the AudioContext, made at the first gesture
let master = null;
let latency = 0;        // seconds from a tone's model start to its sound
let run = null;         // the run of sound being scheduled: back-to-back audible tones
const tones = [];       // the last tones the program queued, for the debug view
const TONE_LOG = 4096;  // about a quarter of an hour of workout

export function showHint() {
  if (!AudioContextClass) hint.textContent = 'This browser has no Web Audio: the workout runs silently.';
  else if (!audio || audio.state !== 'running') hint.textContent = 'Tap a button or press a key to turn the sound on.';
  else hint.textContent = '';
}

export function startAudio() {
  if (!AudioContextClass) return;
  if (!audio) {
    audio = new AudioContextClass({ latencyHint: 'interactive' });
    master = audio.createGain();
    master.gain.value = LEVEL;
    master.connect(audio.destination);
    latency = (audio.baseLatency || 0) + (audio.outputLatency || 0) + LEAD_S;
    audio.onstatechange = showHint;
  }
  if (audio.state !== 'running') audio.resume().then(showHint, showHint);
}

// The audio clock's time at which model time `ms` is heard, less the fixed latency:
// taken afresh when a run of sound starts after silence, so the two clocks never drift.
function audioOffset() {
  const stamp = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
  if (stamp && stamp.contextTime > 0 && stamp.performanceTime > 0) {
    return stamp.contextTime - (stamp.performanceTime - epoch) / 1000;
  }
  return audio.currentTime - modelMs() / 1000;
}

function cosineCurve(from, to) {
  const n = 32, curve = new Float32Array(n);
  for (let i = 0; i < n; ++i) curve[i] = from + (to - from) * (0.5 - 0.5 * Math.cos((Math.PI * i) / (n - 1)));
  return curve;
}
const FADE_IN = cosineCurve(0, 1), FADE_OUT = cosineCurve(1, 0);

export function tone(start, end, frequency) {
  const record = { frequency, start, end, startMs: (start * 1000) / CYCLES_PER_SECOND,
    lengthMs: ((end - start) * 1000) / CYCLES_PER_SECOND, queuedMs: modelMs(), at: null, until: null, lead: null };
  tones.push(record);
  if (tones.length > TONE_LOG) tones.splice(0, tones.length - TONE_LOG);
  const audible = frequency < INAUDIBLE_HZ;
  const joins = run && run.end === start;
  if (!audible || !audio || audio.state !== 'running') {
    run = null;  // silence: the next sound starts a new run
    return;
  }
  const length = (end - start) / CYCLES_PER_SECOND;
  const fade = Math.min(FADE_S, length / 4);
  if (!joins) {
    const offset = audioOffset() + latency;
    const at = offset + start / CYCLES_PER_SECOND;
    const osc = audio.createOscillator();
    const gain = audio.createGain();
    osc.type = 'square';
    osc.frequency.setValueAtTime(frequency, at);
    gain.gain.value = 0;
    gain.gain.setValueCurveAtTime(FADE_IN, at, fade);
    osc.connect(gain).connect(master);
    osc.start(at);
    run = { osc, gain, offset, end: start, fadeAt: null };
  } else {
    // Back to back: the same oscillator changes pitch, its phase carried over, and the
    // fade-out moves to the new end.
    run.osc.frequency.setValueAtTime(frequency, run.offset + start / CYCLES_PER_SECOND);
    run.gain.gain.cancelScheduledValues(run.fadeAt);
    run.gain.gain.setValueAtTime(1, run.fadeAt);
  }
  const until = run.offset + end / CYCLES_PER_SECOND;
  run.fadeAt = until - fade;
  run.gain.gain.setValueCurveAtTime(FADE_OUT, run.fadeAt, fade);
  run.osc.stop(until);
  run.end = end;
  record.at = run.offset + start / CYCLES_PER_SECOND;
  record.until = until;
  record.lead = record.at - audio.currentTime;
  record.offset = run.offset - latency;
}

// For the debug view.
export const queuedTones = () => tones.map((t) => ({ ...t }));
export const audioState = () => ({ state: audio ? audio.state : AudioContextClass ? 'not started' : 'missing', latency, sampleRate: audio ? audio.sampleRate : 0 });
