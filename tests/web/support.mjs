// What the web page's test and benchmark share: Debian's chromium through
// puppeteer-core, the page served by scripts/web.sh on 127.0.0.1, the
// native launcher's headless captures, and a reader of indexed PNGs.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

export const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
export const chromium = process.env.WALK13_CHROMIUM || '/usr/bin/chromium';
export const launcher = process.env.WALK13_LAUNCHER || path.join(root, 'build/walk13');
export const webDir = path.join(root, 'build-web/site');

export function missingTools() {
  const missing = [];
  if (!fs.existsSync(chromium)) missing.push(chromium);
  if (!fs.existsSync(launcher)) missing.push(launcher);
  if (!fs.existsSync(path.join(webDir, 'walk13.wasm'))) missing.push('build-web/ (bash scripts/web.sh --build-only)');
  return missing;
}

// scripts/web.sh serving build-web/site/ on a free port, building nothing
// (tests/web/run.sh builds it once: test files run side by side, and two
// builds of one tree at once trip over each other); stop() ends it by PID.
export async function startServer() {
  const port = await new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const p = probe.address().port;
      probe.close(() => resolve(p));
    });
  });
  const child = spawn('bash', [path.join(root, 'scripts/web.sh'), '--serve-only', '--port', String(port)],
    { cwd: root, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let log = '';
  child.stdout.on('data', (d) => { log += d; });
  child.stderr.on('data', (d) => { log += d; });
  const url = `http://127.0.0.1:${port}/`;
  const deadline = Date.now() + 240000;
  for (;;) {
    if (child.exitCode !== null) throw new Error('web.sh ended: ' + log);
    try {
      const r = await fetch(url + 'index.html');
      if (r.ok) break;
    } catch (e) { /* not up yet */ }
    if (Date.now() > deadline) throw new Error('web.sh did not serve in time: ' + log);
    await new Promise((r) => setTimeout(r, 200));
  }
  return {
    url,
    stop() { try { process.kill(-child.pid, 'SIGTERM'); } catch (e) { /* gone */ } },
  };
}

export async function launchBrowser() {
  const args = ['--autoplay-policy=no-user-gesture-required', '--mute-audio'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: chromium, headless: true, args });
}

// The folder of a test's own files, removed at the end.
export function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'walk13-web-'));
}

// What a suite of page tests shares: a folder of its own files, the site's
// server and a browser. Whatever was started is stopped again if a later
// part fails to start.
export async function startSuite() {
  const suite = { tmp: tempDir() };
  try {
    suite.server = await startServer();
    suite.browser = await launchBrowser();
  } catch (e) {
    await stopSuite(suite);
    throw e;
  }
  return suite;
}

export async function stopSuite({ tmp, server, browser }) {
  if (browser) await browser.close();
  if (server) server.stop();
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
}

// The native headless run of a key script with captures at `flips`.
export function headlessCaptures(keysFile, flips, dir) {
  const last = Math.max(...flips);
  const r = spawnSync(launcher, ['--headless', '--keys', keysFile, '--frames', String(last),
    '--capture-at', flips.join(','), '--capture-dir', dir], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error('headless run failed: ' + r.stderr);
  // the page's recording carries its machine times, and the replay keeps
  // every one of them
  if (/came after its machine time/.test(r.stderr)) throw new Error('headless replay went otherwise: ' + r.stderr);
  const out = new Map();
  for (const f of flips) out.set(f, readIndexedPng(path.join(dir, `frame-${String(f).padStart(6, '0')}.png`)));
  return out;
}

// An 8-bit indexed PNG: its indices, its palette (8-bit RGB) and its pixel
// shape (pHYs), if any.
export function readIndexedPng(file) {
  const buf = fs.readFileSync(file);
  let pos = 8, width = 0, height = 0, palette = null, phys = null;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.toString('latin1', pos + 4, pos + 8);
    const body = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 3) throw new Error(file + ' is not 8-bit indexed');
    } else if (type === 'PLTE') palette = Uint8Array.from(body);
    else if (type === 'IDAT') idat.push(body);
    else if (type === 'pHYs') phys = [body.readUInt32BE(0), body.readUInt32BE(4)];
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const pixels = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)];
    for (let x = 0; x < width; ++x) {
      const v = raw[y * (width + 1) + 1 + x];
      const a = x > 0 ? pixels[y * width + x - 1] : 0;
      const b = y > 0 ? pixels[(y - 1) * width + x] : 0;
      const c = x > 0 && y > 0 ? pixels[(y - 1) * width + x - 1] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * width + x] = (v + p) & 0xFF;
    }
  }
  return { width, height, pixels, palette, phys };
}

// The first pixel where two pages differ, or -1.
export function firstDifference(a, b) {
  if (a.length !== b.length) return 0;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return i;
  return -1;
}

// Loads the page and waits for its first flip.
export async function openPage(browser, url, { width = 1024, height = 800 } = {}) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.setViewport({ width, height });
  await page.goto(url);
  await page.waitForFunction(() => window.walk13 && window.walk13.flips > 0, { timeout: 20000 });
  return { page, errors };
}

export async function waitPausedAt(page, flip, timeout = 60000) {
  await page.waitForFunction((n) => walk13.paused && walk13.flips === n, { timeout, polling: 20 }, flip);
}

// Waits until the bytes the program has been sent so far (its recording,
// whatever flips they came at) end with `bytes` ("E0 4B").
export async function waitKeysRecorded(page, bytes, timeout = 60000) {
  await page.waitForFunction((want) => walk13.recording().split('\n')
    .map((l) => l.replace(/#.*/, '').trim())
    .filter((l) => l && !l.startsWith('--'))
    .map((l) => l.split(/\s+/).slice(1).filter((w) => !w.startsWith('@')).join(' '))
    .filter((b) => b)
    .join(' ')
    .endsWith(want), { timeout, polling: 20 }, bytes);
}

// The bytes of a recording, in order, as one string: its option lines,
// machine times and lines that are a flip's time alone left out.
export const recordedBytes = (recording) => recording.split('\n')
  .map((l) => l.replace(/#.*/, '').trim())
  .filter((l) => l && !l.startsWith('--'))
  .map((l) => l.split(/\s+/).slice(1).filter((w) => !w.startsWith('@')).join(' '))
  .filter((b) => b)
  .join(' ');

// The lines of a recording that carry bytes, as "FLIP BYTES", in order:
// option lines, machine times and lines that are a flip's time alone left
// out.
export const recordedLines = (recording) => recording.split('\n')
  .map((l) => l.replace(/#.*/, '').trim())
  .filter((l) => l && !l.startsWith('--'))
  .map((l) => l.split(/\s+/).filter((w) => !w.startsWith('@')))
  .filter((words) => words.length > 1)
  .map((words) => words.join(' '))
  .join('\n');

// The messages of a format 0 MIDI file as a MIDI output is sent them: each
// channel message with its status, each system-exclusive message from F0
// to F7, the bytes of an F7 escape as they are; meta events left out.
export function midiFileMessages(file) {
  const b = fs.readFileSync(file);
  let p = 8 + b.readUInt32BE(4) + 8;   // past the header and the track's tag and length
  const end = p - 8 + 8 + b.readUInt32BE(p - 4);
  const varLen = () => { let v = 0, c; do { c = b[p++]; v = (v << 7) | (c & 0x7f); } while (c & 0x80); return v; };
  const out = [];
  let running = 0;
  while (p < end) {
    varLen();
    let status = b[p];
    if (status & 0x80) ++p; else status = running;
    if (status === 0xff) { ++p; const n = varLen(); p += n; continue; }
    if (status === 0xf0 || status === 0xf7) {
      const n = varLen();
      const bytes = Array.from(b.subarray(p, p + n));
      out.push(status === 0xf0 ? [0xf0, ...bytes] : bytes);
      p += n;
      continue;
    }
    running = status;
    const n = (status & 0xe0) === 0xc0 ? 1 : 2;
    out.push([status, ...b.subarray(p, p + n)]);
    p += n;
  }
  return out;
}
