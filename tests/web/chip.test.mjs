// The FM chip's own tests (the random register streams with their pinned
// hash, the song, the sample loops side by side) compiled to WebAssembly and
// run in node: the page's portable and SIMD128 loops must make the samples
// every other build makes.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { root } from './support.mjs';

const program = path.join(root, 'build-web/cmake/test_chip.js');
const skip = fs.existsSync(program) ? false : 'no build-web/cmake/test_chip.js (tests/web/run.sh builds it)';
if (skip && process.env.CI === 'true') throw new Error('missing in CI: ' + skip);

test('the chip\'s tests pass in WebAssembly, the SIMD128 loop among them', { skip }, () => {
  const r = spawnSync(process.execPath, [program], { encoding: 'utf8', timeout: 120000 });
  assert.equal(r.status, 0, r.stdout.slice(-4000) + r.stderr.slice(-2000));
  // the SIMD128 loop was there and compared, not skipped
  for (const name of ['VectorLoopMakesThePortableSamplesOnRandomStreams/Simd128',
    'SteadyFeedbackModulatorFollowsEveryChange/Simd128', 'SongOnTheChip.EverySampleLoopMakesTheSameSong',
    'RandomStreamsSoundAsTheyAlwaysHave']) {
    assert.match(r.stdout, new RegExp(`\\[       OK \\] \\S*${name}`), name);
  }
});
