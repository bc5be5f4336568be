// A session played in the page with its sound, recorded and replayed by the
// native headless host: the card makes the very samples the page's card
// made, help-page wait, music pause and fire included.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { spawnSync } from 'node:child_process';
import { launcher, missingTools, openPage, startSuite, stopSuite, waitKeysRecorded } from './support.mjs';

const missing = missingTools();
if (missing.length && process.env.CI === 'true') throw new Error('missing in CI: ' + missing.join(', '));
const skip = missing.length ? 'missing: ' + missing.join(', ') : false;

const RATE = 49716;

// The samples of a 16-bit mono WAV file the launcher wrote (its data chunk
// follows the 44-byte header).
function wavData(file) {
  const b = fs.readFileSync(file);
  assert.equal(b.toString('latin1', 36, 40), 'data', file);
  return b.subarray(44);
}

// The headless replay of a key script up to flip `frames`, with its WAV.
function replay(keysFile, frames, wav) {
  const r = spawnSync(launcher, ['--headless', '--no-config', '--keys', keysFile, '--frames', String(frames), '--wav', wav],
    { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return { data: wavData(wav), stderr: r.stderr };
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

describe('a page session replayed headless', { skip }, () => {
  let server, browser, tmp;
  before(async () => ({ tmp, server, browser } = await startSuite()));
  after(() => stopSuite({ tmp, server, browser }));

  test('gives the card samples the page made, sample for sample', async () => {
    const { page, errors } = await openPage(browser, `${server.url}?sound-hash=1`);
    const samples = () => page.evaluate(() => walk13.cardSound().samples);
    // until the card has made this much more (machine time, which the
    // page's clock paces)
    const waitSamples = (from, count) => page.waitForFunction((n) => walk13.cardSound().samples >= n,
      { timeout: 60000, polling: 20 }, from + count);
    await page.waitForFunction(() => walk13.flips > 10);
    // a walk forward (the key also lets the sound start), the help page
    // held over a second and answered by a key, the music paused, a fire
    await page.keyboard.press('ArrowUp', { delay: 30 });
    await waitKeysRecorded(page, 'E0 48 E0 C8');
    await page.keyboard.press('F1');
    await waitKeysRecorded(page, '3B BB');
    await waitSamples(await samples(), Math.round(RATE * 1.3));
    await page.keyboard.press('KeyK');
    await waitKeysRecorded(page, '25 A5');
    await waitSamples(await samples(), RATE / 5);
    await page.keyboard.press('KeyP');
    await waitKeysRecorded(page, '19 99');
    await waitSamples(await samples(), RATE / 2);
    await page.keyboard.press('KeyF');
    await waitKeysRecorded(page, '21 A1');
    await waitSamples(await samples(), RATE / 2);
    await page.keyboard.press('Pause');
    await page.waitForFunction(() => walk13.paused, { polling: 20 });
    const made = await page.evaluate(() => ({ flips: walk13.flips, sound: walk13.cardSound(), recording: walk13.recording(),
      audio: walk13.stats().audioState }));
    assert.deepEqual(errors, []);
    await page.close();
    assert.equal(made.audio, 'running', 'the page played its sound');
    assert.equal(made.sound.rate, RATE);
    assert.ok(made.sound.samples > RATE * 2.5, `${made.sound.samples} samples`);
    // the help page's wait is answered at its machine time (the key's
    // release may come a flip later)
    assert.match(made.recording, /^\d+ @\d+\.\d{9} 25( A5)?$/m, made.recording);

    const keys = path.join(tmp, 'page.keys');
    fs.writeFileSync(keys, made.recording);
    const { data, stderr } = replay(keys, made.flips + 5, path.join(tmp, 'replay.wav'));
    assert.doesNotMatch(stderr, /came after its machine time|was recorded with/, stderr);
    const span = made.sound.samples * 2;
    assert.ok(data.length >= span, `the replay made ${data.length / 2} samples, the page ${made.sound.samples}`);
    assert.equal(sha256(data.subarray(0, span)), made.sound.sha256, made.recording);
    // music over the span, and silence while it was paused: the pause shows
    // in the sound (the loudest sample of the last 0.4 s is zero)
    const peak = (from, to) => {
      let m = 0;
      for (let i = from; i < to; i += 2) m = Math.max(m, Math.abs(data.readInt16LE(i)));
      return m;
    };
    assert.ok(peak(0, span) > 1000, 'music plays');
    assert.equal(peak(span - Math.round(RATE * 0.4) * 2, span), 0, 'the music paused');

    // The same keys without their times answer the help page at once: the
    // sound is another from there on.
    const untimed = path.join(tmp, 'untimed.keys');
    fs.writeFileSync(untimed, made.recording.split('\n')
      .map((l) => l.replace(/\s@\S+/, '')).filter((l) => !/^\d+\s*$/.test(l.trim())).join('\n'));
    const other = replay(untimed, made.flips + 5, path.join(tmp, 'untimed.wav')).data;
    assert.notEqual(sha256(other.subarray(0, span)), made.sound.sha256, 'the times make the difference');
  });
});
