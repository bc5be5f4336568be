// The web page in Debian's chromium against the native headless host: the
// same key script gives the same pages, keys pressed in the browser reach
// the program and replay headless to the same page, and the sound plays.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { spawnSync } from 'node:child_process';
import {
  firstDifference, headlessCaptures, launcher, midiFileMessages, missingTools, openPage, readIndexedPng, recordedBytes,
  recordedLines, root, startServer, startSuite, stopSuite, waitKeysRecorded, waitPausedAt, webDir,
} from './support.mjs';

const missing = missingTools();
if (missing.length && process.env.CI === 'true') throw new Error('missing in CI: ' + missing.join(', '));
const skip = missing.length ? 'missing: ' + missing.join(', ') : false;

describe('walk13 in a web page', { skip }, () => {
  let server, browser, tmp;
  before(async () => {
    ({ tmp, server, browser } = await startSuite());
    // the key script, where the page can fetch it
    fs.mkdirSync(path.join(webDir, 'test'), { recursive: true });
    fs.copyFileSync(path.join(root, 'tests/web/walk.keys'), path.join(webDir, 'test/walk.keys'));
  });
  after(async () => {
    await stopSuite({ tmp, server, browser });
    fs.rmSync(path.join(webDir, 'test'), { recursive: true, force: true });
  });

  // Start view, a walk and turn, the pitch, the fire burning, the help
  // page (flip 51: F1 after flip 50), and the walk after it.
  const flips = [1, 13, 25, 45, 51, 70];
  test('a key script gives the headless host\'s pages and palette at every checked flip', async () => {
    const captures = headlessCaptures(path.join(root, 'tests/web/walk.keys'), flips, tmp);
    for (const flip of flips) {
      for (const speed of flip === 51 ? ['&speed=max', ''] : ['&speed=max']) {
        const { page, errors } = await openPage(browser, `${server.url}?keys=test/walk.keys&pause-at=${flip}&sound=0${speed}`);
        await waitPausedAt(page, flip);
        const { indices, dac, canvas } = await page.evaluate(() => {
          const c = document.getElementById('page') || null;
          return {
            indices: Array.from(walk13.pageIndices()),
            dac: Array.from(walk13.palette()),
            canvas: c ? Array.from(c.getContext('2d').getImageData(0, 0, 320, 200).data) : [],
          };
        });
        const want = captures.get(flip);
        assert.equal(firstDifference(Uint8Array.from(indices), want.pixels), -1, `page indices at flip ${flip}${speed}`);
        const dac8 = dac.map((v) => ((v & 63) << 2) | ((v & 63) >> 4));
        assert.equal(firstDifference(Uint8Array.from(dac8), want.palette.subarray(0, 768)), -1, `palette at flip ${flip}`);
        // the canvas shows the page through the DAC
        const rgb = [];
        for (let i = 0; i < canvas.length; i += 4) rgb.push(canvas[i], canvas[i + 1], canvas[i + 2]);
        const wantRgb = [];
        for (const p of want.pixels) wantRgb.push(want.palette[p * 3], want.palette[p * 3 + 1], want.palette[p * 3 + 2]);
        assert.equal(firstDifference(rgb, wantRgb), -1, `canvas pixels at flip ${flip}`);
        // nothing advances while paused; resume() lets it go on
        await new Promise((r) => setTimeout(r, 150));
        assert.equal(await page.evaluate(() => walk13.flips), flip);
        await page.evaluate(() => walk13.resume());
        await page.waitForFunction((n) => walk13.flips > n + 2 && !walk13.paused, {}, flip);
        assert.deepEqual(errors, []);
        await page.close();
      }
    }
  });

  test('keys pressed in the browser reach the program, and their recording replays headless', async () => {
    const { page, errors } = await openPage(browser, `${server.url}?sound=0`);
    await page.waitForFunction(() => walk13.flips > 10);
    // walk forward, step right with the grey PgDn, drop the fire; Alt+Enter
    // and Ctrl+F10 are the page's and never reach the program
    for (const key of ['ArrowUp', 'ArrowUp', 'PageDown', 'KeyF']) {
      await page.keyboard.press(key, { delay: 30 });
      await new Promise((r) => setTimeout(r, 60));
    }
    await page.keyboard.down('Control');
    await page.keyboard.press('F10');
    await page.keyboard.up('Control');
    await page.keyboard.press('Digit3');   // look up
    // every key has reached the program before the pause
    await waitKeysRecorded(page, '04 84');
    await page.keyboard.press('Pause');    // the page's pause: the whole machine stops
    await page.waitForFunction(() => walk13.paused, { polling: 20 });
    assert.match(await page.$eval('#status', (e) => e.textContent), /paused/);
    const flip = await page.evaluate(() => walk13.flips);
    const { indices, recording } = await page.evaluate(() => ({
      indices: Array.from(walk13.pageIndices()), recording: walk13.recording() }));
    await new Promise((r) => setTimeout(r, 150));
    assert.equal(await page.evaluate(() => walk13.flips), flip, 'paused machine flips no more');
    const bytes = recordedBytes(recording);
    assert.equal(bytes, 'E0 48 E0 C8 E0 48 E0 C8 E0 51 E0 D1 21 A1 04 84', recording);
    fs.writeFileSync(path.join(tmp, 'pressed.keys'), recording);
    const want = headlessCaptures(path.join(tmp, 'pressed.keys'), [flip], tmp).get(flip);
    assert.equal(firstDifference(Uint8Array.from(indices), want.pixels), -1, `page at flip ${flip}`);
    // a second Pause resumes
    await page.keyboard.press('Pause');
    await page.waitForFunction((n) => !walk13.paused && walk13.flips > n, {}, flip);
    // a key held while the page loses focus is let go
    await page.keyboard.down('ArrowLeft');
    await waitKeysRecorded(page, 'E0 4B');
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await waitKeysRecorded(page, 'E0 CB');
    assert.match(recordedBytes(await page.evaluate(() => walk13.recording())), /E0 4B( E0 4B)* E0 CB$/);
    await page.keyboard.up('ArrowLeft');
    // Esc ends the walk through the program's own shutdown
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => /The walk has ended/.test(document.getElementById('status').textContent));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('Ctrl+F12 downloads the visible page as an indexed PNG with the 1:1.2 pixel shape', async () => {
    const { page, errors } = await openPage(browser, `${server.url}?keys=test/walk.keys&pause-at=51&sound=0&speed=max`);
    await waitPausedAt(page, 51);
    const downloads = fs.mkdtempSync(path.join(tmp, 'downloads-'));
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.keyboard.down('Control');
    await page.keyboard.press('F12');
    await page.keyboard.up('Control');
    let files = [];
    for (const end = Date.now() + 30000; files.length === 0 && Date.now() < end;) {
      await new Promise((r) => setTimeout(r, 50));
      files = fs.readdirSync(downloads).filter((f) => /^walk13-.*\.png$/.test(f));
    }
    assert.equal(files.length, 1, 'one screenshot downloaded');
    const shot = readIndexedPng(path.join(downloads, files[0]));
    const want = headlessCaptures(path.join(root, 'tests/web/walk.keys'), [51], tmp).get(51);
    assert.equal(firstDifference(shot.pixels, want.pixels), -1, 'the help page');
    assert.deepEqual(shot.phys, [6, 5]);
    // compressed about as well as the native capture (libpng's)
    const size = fs.statSync(path.join(downloads, files[0])).size;
    const nativeSize = fs.statSync(path.join(tmp, 'frame-000051.png')).size;
    assert.ok(size < nativeSize * 1.5, `${size} bytes against ${nativeSize} natively`);
    // the status line says where it went, for a few seconds
    const status = () => page.$eval('#status', (e) => e.textContent);
    assert.match(await status(), new RegExp('screenshot saved to your downloads as ' + files[0].replace('.', '\\.')));
    await page.waitForFunction(() => !/screenshot saved/.test(document.getElementById('status').textContent), { timeout: 10000 });
    assert.match(await status(), /paused/);
    await page.keyboard.down('Control');
    await page.keyboard.press('F10');
    await page.keyboard.up('Control');
    assert.match(await status(), /^sound off \(Ctrl\+F10 turns it on\) · paused/);
    // neither Ctrl nor F12 reached the program
    assert.doesNotMatch(recordedBytes(await page.evaluate(() => walk13.recording())), /\b(1D|9D|58|D8)\b/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('own data files picked on the page replace the built-in ones from the next start', async () => {
    const context = await browser.createBrowserContext();   // storage of its own
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${server.url}?sound=0`);
    await page.waitForFunction(() => walk13.flips > 0);
    const builtIn = await page.evaluate(() => Array.from(walk13.palette()));
    // a grey ramp as D.PAL (names are taken without regard to case), and
    // a file that is none of the program's
    const pal = Buffer.alloc(768);
    for (let i = 0; i < 256; ++i) pal.fill(i >> 2, i * 3, i * 3 + 3);
    fs.writeFileSync(path.join(tmp, 'D.PAL'), pal);
    fs.writeFileSync(path.join(tmp, 'notes.txt'), 'not data');
    const input = await page.$('#files');
    await Promise.all([page.waitForNavigation(), input.uploadFile(path.join(tmp, 'D.PAL'), path.join(tmp, 'notes.txt'))]);
    await page.waitForFunction(() => walk13.flips > 0);
    assert.deepEqual(await page.evaluate(() => Array.from(walk13.palette())), Array.from(pal));
    assert.match(await page.$eval('#status', (e) => e.textContent), /your d\.pal \(not used: notes\.txt\)/);
    // a second own file: the note names both
    fs.writeFileSync(path.join(tmp, 'd.dmp'), Buffer.alloc(1600, 1));
    await Promise.all([page.waitForNavigation(), (await page.$('#files')).uploadFile(path.join(tmp, 'd.dmp'))]);
    await page.waitForFunction(() => walk13.flips > 0);
    assert.match(await page.$eval('#status', (e) => e.textContent), /your d\.dmp, d\.pal/);
    // a bad parameter stops the start, and the Built-in data button still shows
    for (const [bad, says] of [['pause-at=x', 'pause-at needs a flip number'], ['keys=test/none.keys', 'not found']]) {
      await page.goto(`${server.url}?sound=0&${bad}`);
      await page.waitForFunction((t) => document.querySelector('#status').textContent.includes(t), {}, says);
      assert.equal(await page.$eval('#builtin', (e) => e.hidden), false, bad);
    }
    await page.goto(`${server.url}?sound=0`);
    await page.waitForFunction(() => walk13.flips > 0);
    // a key script from a file replays from a fresh start: the help page
    // at flip 51, as with keys=; one past the session storage's few MB
    // (here 6 MB of comments after the keys) is kept all the same
    const big = path.join(tmp, 'big.keys');
    fs.writeFileSync(big, fs.readFileSync(path.join(root, 'tests/web/walk.keys'), 'utf8') +
      ('# ' + 'x'.repeat(77) + '\n').repeat(75000));
    const scriptInput = await page.$('#script');
    await Promise.all([page.waitForNavigation(), scriptInput.uploadFile(big)]);
    await page.waitForFunction(() => walk13.flips > 60, { timeout: 120000 });
    assert.match(recordedLines(await page.evaluate(() => walk13.recording())), /^50 3B BB\n51 39 B9$/m);
    // and back to the built-in data
    await Promise.all([page.waitForNavigation(), page.click('#builtin')]);
    await page.waitForFunction(() => walk13.flips > 0);
    assert.deepEqual(await page.evaluate(() => Array.from(walk13.palette())), builtIn);
    assert.equal(await page.$eval('#builtin', (e) => e.hidden), true);
    assert.deepEqual(errors, []);
    await context.close();
  });

  // A stub Web MIDI in place of the browser's: an output that keeps what it
  // is sent, none, or no Web MIDI at all.
  function stubMidi(kind) {
    window.midiSent = [];
    if (kind === 'absent') { delete Navigator.prototype.requestMIDIAccess; return; }
    const output = { id: 'stub', name: 'Stub synthesizer', send(data) { window.midiSent.push(Array.from(data)); } };
    const outputs = new Map(kind === 'output' ? [['stub', output]] : []);
    Navigator.prototype.requestMIDIAccess = async () => ({ outputs, inputs: new Map(), sysexEnabled: true });
  }

  test('with music=mpu the MIDI output the page picked gets the very bytes of the --midi capture', async () => {
    const capture = path.join(tmp, 'song.mid');
    const r = spawnSync(launcher, ['--headless', '--frames', '700', '--music', 'mpu', '--midi', capture], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    const want = midiFileMessages(capture);
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.evaluateOnNewDocument(stubMidi, 'output');
    await page.goto(`${server.url}?music=mpu&sound=0&pause-at=200`);
    await waitPausedAt(page, 200);
    const sent = await page.evaluate(() => window.midiSent);
    assert.equal(await page.evaluate(() => walk13.music), 'mpu');
    assert.equal(await page.evaluate(() => walk13.midiOutput), 'Stub synthesizer');
    assert.ok(sent.length > 30, `${sent.length} messages sent`);
    assert.ok(sent.length < want.length, 'the capture runs longer');
    assert.deepEqual(sent, want.slice(0, sent.length));
    assert.equal(sent[0][0], 0xf0, 'the initialisation message first');
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('without a MIDI output the page keeps the FM card and says why', async () => {
    for (const [kind, says] of [['absent', /music on the FM card: this browser offers no Web MIDI/],
      ['none', /music on the FM card: no MIDI output is connected/]]) {
      const page = await browser.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.evaluateOnNewDocument(stubMidi, kind);
      await page.goto(`${server.url}?music=mpu&sound=0`);
      await page.waitForFunction(() => window.walk13 && walk13.flips > 5, { timeout: 20000 });
      assert.equal(await page.evaluate(() => walk13.music), 'fm', kind);
      assert.match(await page.$eval('#status', (e) => e.textContent), says);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test('after a key the audio graph plays the music, with under 60 ms queued', async () => {
    const { page, errors } = await openPage(browser, server.url);
    assert.match(await page.$eval('#status', (e) => e.textContent), /click or press a key for sound/);
    await page.keyboard.press('KeyJ');
    await page.waitForFunction(() => walk13.stats().audioState === 'running' && walk13.stats().audio, { timeout: 10000 });
    let level = 0;
    for (const end = Date.now() + 20000; level < 0.01 && Date.now() < end;) {
      await new Promise((r) => setTimeout(r, 100));
      level = await page.evaluate(() => walk13.soundLevel());
    }
    assert.ok(level >= 0.01, `sound level ${level}`);
    await new Promise((r) => setTimeout(r, 1500));
    const stats = await page.evaluate(() => walk13.stats());
    assert.ok(stats.audio.maxQueuedMs < 60, JSON.stringify(stats.audio));
    assert.equal(await page.$eval('#status', (e) => e.textContent), '');
    assert.deepEqual(errors, []);
    await page.close();
  });
  test('a page loaded once opens again offline, from its service worker; loading counts bytes', async (t) => {
    // a server of its own, stopped to take the network away (the browser's
    // offline mode leaves a service worker's own fetches alone)
    const own = await startServer();
    t.after(() => own.stop());
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    // every text the status line shows, from the start
    await page.evaluateOnNewDocument(() => {
      window.statusSeen = [];
      document.addEventListener('DOMContentLoaded', () => {
        const s = document.getElementById('status');
        new MutationObserver(() => window.statusSeen.push(s.textContent)).observe(s, { childList: true, characterData: true, subtree: true });
      });
    });
    await page.goto(`${own.url}?sound=0`);
    await page.waitForFunction(() => window.walk13 && walk13.flips > 0, { timeout: 20000 });
    const seen = await page.evaluate(() => window.statusSeen);
    assert.ok(seen.some((t) => /^wasm [\d,]+ \/ [\d,]+ KB, data [\d,]+ \/ [\d,]+ KB loaded$/.test(t)), JSON.stringify(seen));
    const wasmKb = Math.round(fs.statSync(path.join(webDir, 'walk13.wasm')).size / 1024).toLocaleString('en-US');
    assert.ok(seen.some((t) => t.startsWith(`wasm ${wasmKb} / ${wasmKb} KB`)), `${wasmKb} KB in ${JSON.stringify(seen)}`);
    assert.equal(await page.evaluate(() => Promise.race([navigator.serviceWorker.ready.then(() => 'kept'),
      new Promise((r) => setTimeout(() => r('no service worker in 20 s'), 20000))])), 'kept');
    // the manifest names icons that are there, at their sizes
    const icons = await page.evaluate(async () => {
      const m = await (await fetch('walk13.webmanifest')).json();
      return Promise.all(m.icons.map((icon) => new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve([icon.sizes, img.naturalWidth + 'x' + img.naturalHeight]);
        img.onerror = () => resolve([icon.sizes, 'missing ' + icon.src]);
        img.src = icon.src;
      })));
    });
    assert.ok(icons.length >= 3);
    for (const [want, got] of icons) assert.equal(got, want);
    own.stop();
    for (const end = Date.now() + 10000; await fetch(own.url).then(() => true, () => false);) {
      assert.ok(Date.now() < end, 'the server is still up');
      await new Promise((r) => setTimeout(r, 50));
    }
    await page.setOfflineMode(true);
    assert.equal(await page.evaluate(() => fetch('test/walk.keys').then(() => 'fetched', () => 'offline')), 'offline');
    await page.reload();
    await page.waitForFunction(() => window.walk13 && walk13.flips > 0, { timeout: 20000 });
    await page.evaluate(() => walk13.ready);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('opened as a file, the page says it must be served and how', async () => {
    const page = await browser.newPage();
    await page.goto('file://' + path.join(webDir, 'index.html'));
    await page.waitForFunction(() => /must be served/.test(document.getElementById('status').textContent), { timeout: 10000 });
    assert.match(await page.$eval('#status', (e) => e.textContent), /bash scripts\/web\.sh/);
    await page.close();
  });
});
