// The frame's cost in the browser over the native headless frame, both
// measured here, and the page's start-up. The same key script drives both;
// each figure is the median of five interleaved runs.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, launcher, missingTools, root, startServer, waitPausedAt, webDir } from '../tests/web/support.mjs';

const FIRST = 1100, LAST = 3100, RUNS = 5, NATIVE_FLIPS = 10000;
const keys = path.join(root, 'tests/web/walk.keys');
const missing = missingTools();
if (missing.length) {
  console.error('bench/web: missing ' + missing.join(', '));
  process.exit(2);
}

// Natively with sound: the card heard and its samples written to a file
// nobody keeps, as the page makes them for its speaker.
function nativeSeconds(frames, sound) {
  const args = ['--headless', '--keys', keys, '--frames', String(frames)];
  if (sound) args.push('--wav', '/dev/null');
  const t = process.hrtime.bigint();
  const r = spawnSync(launcher, args);
  if (r.status !== 0) throw new Error('native run failed');
  return Number(process.hrtime.bigint() - t) / 1e9;
}

// --before DIR: the page as an earlier commit built it (its build-web/site/, or build-web/ before the site had a folder of its own),
// measured with sound in turn with this one.
const beforeAt = process.argv.indexOf('--before');
const before = beforeAt > 0 ? process.argv[beforeAt + 1] : null;
const PAGE_FILES = ['index.html', 'walk13-page.js', 'walk13.js', 'walk13.wasm', 'walk13.data'];
if (before) {
  fs.mkdirSync(path.join(webDir, 'before'), { recursive: true });
  for (const f of PAGE_FILES) fs.copyFileSync(path.join(before, f), path.join(webDir, 'before', f));
}

fs.mkdirSync(path.join(webDir, 'test'), { recursive: true });
fs.copyFileSync(keys, path.join(webDir, 'test/walk.keys'));
const server = await startServer();
const browser = await launchBrowser();
// One load of the page at full speed: the frame's cost over 2,000 flips
// (from the page clock at every hundredth flip) and the start-up. The page
// pauses at flip WARM for a second first, so that the browser has compiled
// the program with its optimising compiler by then (it starts on a quick
// baseline one) and the figure is the program's, not the compiler's. With
// sound, a click on the page starts its speaker there, as a visitor's
// would: the chip, the resampler and the audio worklet all run.
const WARM = 1000;
async function web(dir, sound) {
  const page = await browser.newPage();
  await page.goto(`${server.url}${dir}?keys=/test/walk.keys&speed=max${sound ? '' : '&sound=0'}&pause-at=${WARM}`);
  await waitPausedAt(page, WARM, 120000);
  if (sound) {
    await page.click('#stage');
    await page.waitForFunction(() => walk13.stats().audio, { timeout: 30000, polling: 50 });
  }
  await new Promise((r) => setTimeout(r, 1000));
  await page.evaluate(() => walk13.resume());
  await page.waitForFunction((n) => walk13.flips >= n, { timeout: 120000, polling: 50 }, LAST);
  const stats = await page.evaluate(() => walk13.stats());
  const t = stats.flipTimes;   // flip 1, 100, 200, ...
  await page.close();
  return { us: (t[LAST / 100] - t[FIRST / 100]) / (LAST - FIRST) * 1000, startupMs: stats.startupMs };
}
// The runs interleaved, so that a busy moment of the machine falls on all
// of them; the median of each.
async function measure() {
  const runs = { native: [], nativeSound: [], page: [], pageSound: [], limitedSound: [], beforeSound: [] };
  const startups = [];
  const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  const webRuns = [['', true, 'pageSound'], ['', false, 'page'], ['asyncify-limited/', true, 'limitedSound']];
  if (before) webRuns.push(['before/', true, 'beforeSound']);
  for (let i = 0; i < RUNS; ++i) {
    // natively 10,000 flips, so that the start of the process is small beside them
    for (const [sound, name] of [[false, 'native'], [true, 'nativeSound']])
      runs[name].push((nativeSeconds(FIRST + NATIVE_FLIPS, sound) - nativeSeconds(FIRST, sound)) / NATIVE_FLIPS * 1e6);
    // each in turn first: the first load after the native runs was seen to
    // come out slower, whichever build it was
    for (let j = 0; j < webRuns.length; ++j) {
      const [dir, sound, name] = webRuns[(i + j) % webRuns.length];
      const run = await web(dir, sound);
      if (name === 'pageSound') startups.push(run.startupMs);
      runs[name].push(run.us);
    }
  }
  const m = { startupMs: median(startups) };
  for (const name of Object.keys(runs)) if (runs[name].length) m[name] = median(runs[name]);
  return m;
}

// Paced, with sound: flips a second of the page's clock, the sound's queue
// over a few seconds, and the flips in the second after a half-second stall
// of the page (the machine catches up a few frames, not the whole stall).
async function paced() {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => walk13.flips > 0);
  await page.keyboard.press('KeyJ');   // the gesture that starts the sound
  await new Promise((r) => setTimeout(r, 1000));
  const count = () => page.evaluate(() => [walk13.flips, performance.now()]);
  const [f0, t0] = await count();
  await new Promise((r) => setTimeout(r, 4000));
  const [f1, t1] = await count();
  const { audio, outputLatencyMs } = await page.evaluate(() => walk13.stats());
  await page.evaluate(() => { const end = performance.now() + 500; while (performance.now() < end); });
  const [f2, t2] = await count();
  await new Promise((r) => setTimeout(r, 1000));
  const [f3, t3] = await count();
  await page.close();
  return { rate: (f1 - f0) / (t1 - t0) * 1000, audio, outputLatencyMs, afterStall: (f3 - f2) / (t3 - t2) * 1000 };
}
try {
  const m = await measure();
  const line = (name, v, base, target) => console.log(
    `${name.padEnd(48)} ${v.toFixed(1).padStart(8)} ${(v / base).toFixed(2).padStart(6)}x${target ? '   ' + target : ''}`);
  const verdict = (ok) => (ok ? 'met' : 'NOT met');
  console.log(`${'frame, us (2,000 flips, no pacing; medians)'.padEnd(48)} ${'us'.padStart(8)} ${'ratio'.padStart(7)}`);
  line('native headless with sound, --wav (baseline)', m.nativeSound, m.nativeSound);
  line('web page with sound (as shipped)', m.pageSound, m.nativeSound, `target <= 2x: ${verdict(m.pageSound <= 2 * m.nativeSound)}`);
  line('web page with sound, ASYNCIFY off in busy code', m.limitedSound, m.nativeSound,
    `${(m.limitedSound / m.pageSound).toFixed(2)}x the page's build`);
  if (before) line(`web page with sound, ${before}`, m.beforeSound, m.nativeSound,
    `this page ${(m.pageSound / m.beforeSound).toFixed(2)}x its time`);
  line('native headless, no sound (baseline)', m.native, m.native);
  line('web page, sound=0', m.page, m.native, `target <= 3x: ${verdict(m.page <= 3 * m.native)}`);
  console.log(`start-up, page load to first flip: ${m.startupMs.toFixed(0)} ms (target < 1000 ms: ${verdict(m.startupMs < 1000)})`);
  const p = await paced();
  console.log(`paced: ${p.rate.toFixed(1)} flips a second (70 wanted); ${p.afterStall.toFixed(1)} in the second after a 0.5 s stall`);
  if (p.audio) {
    console.log(`sound: at most ${p.audio.maxQueuedMs.toFixed(1)} ms queued plus ${p.outputLatencyMs.toFixed(1)} ms of the audio context's own ` +
      `(target < 60 ms), ${p.audio.underruns} underruns, ${p.audio.droppedMs.toFixed(1)} ms dropped over 5 s`);
  }
  const sizes = PAGE_FILES.map((f) => fs.statSync(path.join(webDir, f)).size);
  const limitedWasm = fs.statSync(path.join(webDir, 'asyncify-limited/walk13.wasm')).size;
  console.log(`sizes: page ${sizes.reduce((a, b) => a + b)} bytes (wasm ${sizes[3]}; with ASYNCIFY off in the busy code ${limitedWasm})`);
} finally {
  await browser.close();
  server.stop();
  fs.rmSync(path.join(webDir, 'test'), { recursive: true, force: true });
  fs.rmSync(path.join(webDir, 'before'), { recursive: true, force: true });
}
