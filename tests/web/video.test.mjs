// The launcher's .mp4 files in Debian's chromium, served over HTTP with
// ranges as a site would serve them: a file closed normally (plain, its
// index first) and the file of a killed run (fragments up to the kill) each
// load in a <video>, show their picture 4:3, last as long as ffprobe says,
// and seek to near their end, where a frame is drawn.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium, launchBrowser, launcher, tempDir } from './support.mjs';

// The launcher writes video through the window program (walk13-window),
// which this folder's run.sh does not build: a run of one flip says
// whether it can.
function videoMissing() {
  const missing = [chromium, launcher].filter((f) => !fs.existsSync(f));
  if (missing.length) return missing;
  const dir = tempDir();
  const r = spawnSync(launcher, ['--headless', '--frames', '1', '--video', path.join(dir, 'probe.mp4')],
    { encoding: 'utf8' });
  fs.rmSync(dir, { recursive: true, force: true });
  return r.status === 0 ? [] : ['video from ' + launcher + ': ' + r.stderr.trim()];
}
const missing = videoMissing();
if (missing.length && process.env.CI === 'true') throw new Error('missing in CI: ' + missing.join(', '));
const skip = missing.length ? 'missing: ' + missing.join(', ') : false;

const wavSecond = 2 * 49716;   // bytes of the WAV's samples a second

// The folder's files, with byte ranges (a <video> asks for them to seek).
function serve(dir) {
  const server = http.createServer((req, res) => {
    const file = path.join(dir, path.basename(new URL(req.url, 'http://host').pathname));
    if (!fs.existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    if (file.endsWith('.html')) {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(fs.readFileSync(file));
      return;
    }
    const size = fs.statSync(file).size;
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range || '');
    let start = 0, end = size - 1;
    if (range && range[1]) {
      start = Number(range[1]);
      if (range[2]) end = Math.min(Number(range[2]), size - 1);
    } else if (range && range[2]) {
      start = Math.max(0, size - Number(range[2]));
    }
    const headers = { 'Content-Type': 'video/mp4', 'Accept-Ranges': 'bytes', 'Content-Length': end - start + 1 };
    if (range) headers['Content-Range'] = `bytes ${start}-${end}/${size}`;
    res.writeHead(range ? 206 : 200, headers);
    fs.createReadStream(file, { start, end }).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function ffprobeSeconds(file) {
  const r = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file],
    { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return Number(r.stdout.trim());
}

// A headless run recording `file` with its WAV beside it, killed (SIGKILL)
// once three seconds of sound are written; the seconds of sound by then.
async function killedRecording(file, wav) {
  const child = spawn(launcher, ['--headless', '--frames', '100000000', '--wav', wav, '--video', file],
    { stdio: 'ignore' });
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal)));
  const size = () => (fs.existsSync(wav) ? fs.statSync(wav).size : 0);
  const deadline = Date.now() + 120000;
  while (size() < 44 + 3 * wavSecond + 100000 && child.exitCode === null && Date.now() < deadline)
    await new Promise((r) => setTimeout(r, 5));
  child.kill('SIGKILL');
  assert.equal(await ended, 'SIGKILL');
  return (size() - 44) / wavSecond;
}

// Loads a file into a <video>: its length and size once its metadata is
// in; then a seek to 0.1 s before its end and a frame drawn from there.
async function play(page, name) {
  return page.evaluate(async (src) => {
    const video = document.createElement('video');
    video.muted = true;
    document.body.appendChild(video);
    const event = (type) => new Promise((resolve, reject) => {
      video.addEventListener(type, resolve, { once: true });
      video.addEventListener('error', () => reject(new Error(src + ': ' + (video.error && video.error.message))),
        { once: true });
    });
    const loaded = event('loadedmetadata');
    video.src = src;
    await loaded;
    const out = { duration: video.duration, width: video.videoWidth, height: video.videoHeight };
    const seeked = event('seeked');
    video.currentTime = Math.max(0, video.duration - 0.1);
    await seeked;
    out.at = video.currentTime;
    // The frame there, drawn small: the share of its pixels that are not
    // black, once the decoder has it (within a deadline).
    const canvas = document.createElement('canvas');
    canvas.width = 64;
    canvas.height = 48;
    const context = canvas.getContext('2d');
    const lit = () => {
      context.drawImage(video, 0, 0, 64, 48);
      const pixels = context.getImageData(0, 0, 64, 48).data;
      let n = 0;
      for (let i = 0; i < pixels.length; i += 4) if (pixels[i] + pixels[i + 1] + pixels[i + 2] > 60) ++n;
      return n;
    };
    const deadline = performance.now() + 10000;
    while ((out.lit = lit()) <= 100 && performance.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    video.remove();
    return out;
  }, name);
}

describe('the .mp4 files in chromium', { skip }, () => {
  let server, browser, page, dir, url;
  before(async () => {
    dir = tempDir();
    fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html><title>videos</title><body></body>');
    server = await serve(dir);
    url = `http://127.0.0.1:${server.address().port}/`;
    browser = await launchBrowser();
    page = await browser.newPage();
    await page.goto(url + 'index.html');
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) server.close();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  test('a file closed normally plays whole, 4:3, and seeks to its end', async (t) => {
    const file = path.join(dir, 'whole.mp4');
    const r = spawnSync(launcher, ['--headless', '--frames', '140', '--video', file], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    const seconds = ffprobeSeconds(file);
    const shown = await play(page, 'whole.mp4');
    t.diagnostic(`whole: ${JSON.stringify(shown)}, ffprobe ${seconds} s`);
    assert.equal(shown.width, 1280);
    assert.equal(shown.height, 960);   // 1280 x 800 of 5:6 pixels
    assert.ok(Math.abs(shown.duration - seconds) < 0.03, `${shown.duration} s against ffprobe's ${seconds} s`);
    assert.ok(shown.at > seconds - 0.2, `seeked to ${shown.at} s`);
    assert.ok(shown.lit > 100, `a frame drawn at the end (${shown.lit} lit pixels of 3072)`);
  });

  test('the file of a killed run plays to within a second of the kill', async (t) => {
    const file = path.join(dir, 'killed.mp4');
    const recorded = await killedRecording(file, path.join(dir, 'killed.wav'));
    const shown = await play(page, 'killed.mp4');
    t.diagnostic(`killed after ${recorded.toFixed(3)} s of sound: ${JSON.stringify(shown)}`);
    assert.equal(shown.width, 1280);
    assert.equal(shown.height, 960);
    assert.ok(shown.duration >= recorded - 1, `${shown.duration} s of ${recorded} s recorded`);
    assert.ok(shown.duration <= recorded + 0.2, `${shown.duration} s of ${recorded} s recorded`);
    assert.ok(shown.at > shown.duration - 0.2, `seeked to ${shown.at} s`);
    assert.ok(shown.lit > 100, `a frame drawn at the end (${shown.lit} lit pixels of 3072)`);
  });
});
