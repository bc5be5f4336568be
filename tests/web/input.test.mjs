// The page played without a keyboard: on a phone's screen with touches on
// its on-screen controls, and with a gamepad (a stand-in for the browser's
// Gamepad API); each run's recording replays headless to the same page.
// Also the phone layout in both orientations, and keys of one's own from
// the keys panel, kept by the browser.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { firstDifference, headlessCaptures, missingTools, recordedBytes, startSuite, stopSuite } from './support.mjs';

const missing = missingTools();
if (missing.length && process.env.CI === 'true') throw new Error('missing in CI: ' + missing.join(', '));
const skip = missing.length ? 'missing: ' + missing.join(', ') : false;

// The bytes of a recording, in order, as one string.
const bytesOf = (recording) => recordedBytes(recording);

// Waits until the recording's bytes, from `from` on, hold `bytes`; returns
// where they end.
async function waitForBytes(page, bytes, from = 0) {
  const handle = await page.waitForFunction((want, start) => {
    const all = walk13.recording().split('\n').map((l) => l.replace(/#.*/, '').trim())
      .filter((l) => l && !l.startsWith('--'))
      .map((l) => l.split(/\s+/).slice(1).filter((w) => !w.startsWith('@')).join(' '))
      .filter((b) => b).join(' ');
    const at = all.indexOf(want, start);
    return at >= 0 ? at + want.length : false;
  }, { timeout: 20000, polling: 20 }, bytes, from);
  return handle.jsonValue();
}

async function openPhone(browser, url, { width = 390, height = 844 } = {}) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.setViewport({ width, height, hasTouch: true, isMobile: true, deviceScaleFactor: 2 });
  await page.goto(url);
  await page.waitForFunction(() => window.walk13 && window.walk13.flips > 5, { timeout: 20000 });
  return { page, errors };
}

// The page stops where it is, and its picture and recording are those of
// the headless host replaying that recording.
async function pausedPageReplaysHeadless(page, tmp, name) {
  await page.keyboard.press('Pause');
  await page.waitForFunction(() => walk13.paused);
  const { flip, indices, recording } = await page.evaluate(() => ({
    flip: walk13.flips, indices: Array.from(walk13.pageIndices()), recording: walk13.recording() }));
  const file = path.join(tmp, name + '.keys');
  fs.writeFileSync(file, recording);
  const want = headlessCaptures(file, [flip], tmp).get(flip);
  assert.equal(firstDifference(Uint8Array.from(indices), want.pixels), -1, `${name}: page at flip ${flip}\n${recording}`);
  return recording;
}

describe('walk13 without a keyboard', { skip }, () => {
  let server, browser, tmp;
  before(async () => ({ tmp, server, browser } = await startSuite()));
  after(() => stopSuite({ tmp, server, browser }));

  test('touches on the controls of a phone walk, turn, drop the fire and open the help page', async () => {
    const { page, errors } = await openPhone(browser, `${server.url}?sound=0&touch=1`);
    const touch = async (key, make, brk, from) => {
      const box = await (await page.$(`#touch [data-key="${key}"]`)).boundingBox();
      await page.touchscreen.touchStart(box.x + box.width / 2, box.y + box.height / 2);
      const pressed = await waitForBytes(page, make, from);
      await page.touchscreen.touchEnd();
      return waitForBytes(page, brk, pressed);
    };
    // held past the keyboard's delay, the control repeats its key
    let at = await touch('ArrowUp', 'E0 48 E0 48', 'E0 C8', 0);
    at = await touch('ArrowLeft', 'E0 4B', 'E0 CB', at);
    at = await touch('KeyF', '21', 'A1', at);
    at = await touch('F1', '3B', 'BB', at);   // the help page; any key returns
    at = await touch('Digit3', '04', '84', at);
    // a slide from one arrow to the next lets go of the first
    const up = await (await page.$('#touch [data-key="ArrowUp"]')).boundingBox();
    const right = await (await page.$('#touch [data-key="ArrowRight"]')).boundingBox();
    await page.touchscreen.touchStart(up.x + up.width / 2, up.y + up.height / 2);
    at = await waitForBytes(page, 'E0 48', at);
    await page.touchscreen.touchMove(right.x + right.width / 2, right.y + right.height / 2);
    at = await waitForBytes(page, 'E0 C8 E0 4D', at);
    await page.touchscreen.touchEnd();
    at = await waitForBytes(page, 'E0 CD', at);
    // a tap on Esc's control does nothing: it has to be held
    const esc = await (await page.$('#touch [data-key="Escape"]')).boundingBox();
    await page.touchscreen.tap(esc.x + esc.width / 2, esc.y + esc.height / 2);
    const flip = await page.evaluate(() => walk13.flips);
    await page.waitForFunction((n) => walk13.flips > n + 10, {}, flip);
    const recording = await pausedPageReplaysHeadless(page, tmp, 'touch');
    assert.doesNotMatch(bytesOf(recording), /\b01\b/, 'no Esc from a tap');
    // held for a second, it ends the walk
    await page.keyboard.press('Pause');
    await page.waitForFunction(() => !walk13.paused);
    await page.touchscreen.touchStart(esc.x + esc.width / 2, esc.y + esc.height / 2);
    await page.waitForFunction(() => /The walk has ended/.test(document.getElementById('status').textContent),
      { timeout: 20000 });
    await page.touchscreen.touchEnd();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('a gamepad walks, turns, drops the fire, opens the help page and pauses the machine', async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    // A stand-in for the browser's Gamepad API: one pad of the standard
    // mapping that the test moves.
    await page.evaluateOnNewDocument(() => {
      const pad = { index: 0, id: 'test pad', connected: true, mapping: 'standard', timestamp: 0,
        buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })), axes: [0, 0, 0, 0] };
      window.testPad = {
        button(i, down) { pad.buttons[i] = { pressed: down, touched: down, value: down ? 1 : 0 }; },
        axis(i, v) { pad.axes[i] = v; },
        plugged: true,
      };
      Object.defineProperty(Navigator.prototype, 'getGamepads', {
        configurable: true, value: () => [window.testPad.plugged ? pad : null, null, null, null] });
    });
    await page.setViewport({ width: 1024, height: 800 });
    await page.goto(`${server.url}?sound=0`);
    await page.waitForFunction(() => window.walk13 && walk13.flips > 5, { timeout: 20000 });
    const hold = async (act, release, make, brk, from) => {
      await page.evaluate(act);
      const pressed = await waitForBytes(page, make, from);
      await page.evaluate(release);
      return waitForBytes(page, brk, pressed);
    };
    let at = await hold(() => testPad.button(12, true), () => testPad.button(12, false), 'E0 48', 'E0 C8', 0);
    at = await hold(() => testPad.button(0, true), () => testPad.button(0, false), '21', 'A1', at);
    // a stick inside its dead zone presses nothing; past it, it turns
    await page.evaluate(() => testPad.axis(0, -0.3));
    at = await hold(() => testPad.axis(0, -1), () => testPad.axis(0, 0.1), 'E0 4B', 'E0 CB', at);
    // a trigger held when the pad goes is let go
    at = await hold(() => testPad.button(7, true), () => { testPad.plugged = false; }, '0D', '8D', at);
    await page.evaluate(() => { testPad.plugged = true; testPad.button(7, false); });
    at = await hold(() => testPad.button(1, true), () => testPad.button(1, false), '3B', 'BB', at);   // help
    at = await hold(() => testPad.button(3, true), () => testPad.button(3, false), '06', '86', at);   // returns
    const flip = await page.evaluate(() => walk13.flips);
    await page.waitForFunction((n) => walk13.flips > n + 10, {}, flip);
    // Start pauses the whole machine
    await page.evaluate(() => testPad.button(9, true));
    await page.waitForFunction(() => walk13.paused);
    await page.evaluate(() => testPad.button(9, false));
    const { paused, indices, recording } = await page.evaluate(() => ({
      paused: walk13.flips, indices: Array.from(walk13.pageIndices()), recording: walk13.recording() }));
    fs.writeFileSync(path.join(tmp, 'pad.keys'), recording);
    const want = headlessCaptures(path.join(tmp, 'pad.keys'), [paused], tmp).get(paused);
    assert.equal(firstDifference(Uint8Array.from(indices), want.pixels), -1, `page at flip ${paused}\n${recording}`);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('the phone layout keeps its controls off the picture, in portrait and in landscape', async () => {
    const shots = process.env.WALK13_WEB_SHOTS || tmp;
    for (const [width, height] of [[390, 844], [844, 390]]) {
      const { page, errors } = await openPhone(browser, `${server.url}?sound=0&touch=1`, { width, height });
      const layout = await page.evaluate(() => {
        const rect = (el) => { const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; };
        return {
          screen: rect(document.getElementById('screen')),
          controls: Array.from(document.querySelectorAll('#touch [data-key]')).map((el) => ({ key: el.dataset.key, ...rect(el) })),
          scrolls: document.documentElement.scrollHeight > innerHeight || document.documentElement.scrollWidth > innerWidth,
          touchAction: getComputedStyle(document.body).touchAction,
        };
      });
      const name = `${width}x${height}`;
      await page.screenshot({ path: path.join(shots, `phone-${name}.png`) });
      const s = layout.screen;
      assert.ok(s.w >= width * 0.5 || s.h >= height * 0.4, `${name}: the picture is ${s.w} x ${s.h}`);
      assert.equal(layout.scrolls, false, `${name}: the page scrolls`);
      assert.equal(layout.touchAction, 'none', `${name}: touch-action`);
      const keys = layout.controls.map((c) => c.key);
      for (const k of ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'KeyF', 'F1', 'Digit1', 'Digit2', 'Digit3',
        'Digit5', 'KeyP', 'Escape']) assert.ok(keys.includes(k), `${name}: no control for ${k}`);
      for (const c of layout.controls) {
        assert.ok(c.w >= 44 && c.h >= 44, `${name}: ${c.key} is ${c.w} x ${c.h}, small for a thumb`);
        assert.ok(c.x >= 0 && c.y >= 0 && c.x + c.w <= width && c.y + c.h <= height, `${name}: ${c.key} off the screen`);
        const apart = c.x >= s.x + s.w || c.x + c.w <= s.x || c.y >= s.y + s.h || c.y + c.h <= s.y;
        assert.ok(apart, `${name}: ${c.key} covers the picture`);
      }
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test('the keys panel lists the keys in force and gives a command a key of one\'s own, kept for the next visit', async () => {
    const context = await browser.createBrowserContext();   // storage of its own
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.setViewport({ width: 1024, height: 800 });
    await page.goto(`${server.url}?sound=0`);
    await page.waitForFunction(() => window.walk13 && walk13.flips > 5, { timeout: 20000 });
    await page.click('#showkeys');
    const row = (command) => page.$eval(`#panel-keys button[data-command="${command}"]`,
      (b) => b.closest('tr').firstChild.textContent);
    assert.equal(await page.$eval('#panel', (p) => p.hidden), false);
    assert.equal(await row('walk_forward'), 'Up');
    assert.match(await page.$eval('#panel-pad', (t) => t.textContent), /A \(bottom\)F.*drop the fire/);
    await page.click('#panel-keys button[data-command="walk_forward"]');
    await page.keyboard.press('KeyW');
    assert.equal(await row('walk_forward'), 'W, Up');
    assert.equal(await page.evaluate(() => localStorage.getItem('walk13-bindings')), 'walk_forward = W\n');
    await page.click('#panel-close');
    await page.keyboard.press('KeyW');
    await waitForBytes(page, 'E0 48 E0 C8');
    // the next visit keeps them
    await page.reload();
    await page.waitForFunction(() => window.walk13 && walk13.flips > 5, { timeout: 20000 });
    await page.keyboard.press('KeyW');
    await waitForBytes(page, 'E0 48 E0 C8');
    await page.click('#showkeys');
    assert.equal(await row('walk_forward'), 'W, Up');
    await page.click('#panel-defaults');
    assert.equal(await row('walk_forward'), 'Up');
    assert.equal(await page.evaluate(() => localStorage.getItem('walk13-bindings')), null);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
