// The WebAssembly engine against kettle-tool: the same floats, bit for bit.
// Environment: KETTLE_WASM (kettle.wasm), KETTLE_TOOL (a native kettle-tool),
// KETTLE_SONGS (a folder of generated songN.song / songN.samples images).
//   node --test web/test/engine.test.mjs

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { KettleEngine, blockFloats, instantiateKettle } from '../kettle-engine.js';

const wasm = new WebAssembly.Module(readFileSync(process.env.KETTLE_WASM));
const tool = process.env.KETTLE_TOOL;
const songs = process.env.KETTLE_SONGS;

function nativeRender(args) {
  return execFileSync(tool, ['render', ...args, '--format', 'f32', '-o', '-'], {
    maxBuffer: 1 << 30,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
}

// Renders blocks one at a time and names the first block that differs.
function assertSameFloats(engine, native) {
  const blocks = native.length / (4 * blockFloats);
  for (let block = 0; block < blocks; block++) {
    const ours = engine.render();
    const bytes = new Uint8Array(ours.buffer, ours.byteOffset, 4 * blockFloats);
    const theirs = native.subarray(block * 4 * blockFloats, (block + 1) * 4 * blockFloats);
    if (!bytes.every((value, i) => value === theirs[i])) {
      assert.fail(`block ${block} of ${blocks} differs from kettle-tool render`);
    }
  }
}

test('the built-in song, whole, gives the floats of kettle-tool render', () => {
  const native = nativeRender([]);
  const engine = new KettleEngine(wasm);
  // The song's length is the one render uses when none is given, and the
  // engine reports its end on the same block as it renders.
  const blocks = native.length / (4 * blockFloats);
  assert.equal(engine.songBlocks, blocks);
  assertSameFloats(engine, native);
  assert.equal(engine.ended, true);
  engine.destroy();
  const fresh = new KettleEngine(wasm);
  for (let block = 0; block < blocks - 1; block++) fresh.render();
  assert.equal(fresh.ended, false, 'ended a block early');
  fresh.render();
  assert.equal(fresh.ended, true);
  fresh.destroy();
});

const generated = readdirSync(songs).filter((name) => name.endsWith('.song')).sort();

test('three generated songs', () => assert.equal(generated.length, 3));

for (const name of generated) {
  test(`generated ${name} gives the floats of kettle-tool render`, () => {
    const songPath = path.join(songs, name);
    const samplePath = songPath.replace(/\.song$/, '.samples');
    const native = nativeRender(['--song', songPath, '--samples', samplePath, '--blocks', '3000']);
    const engine = new KettleEngine(wasm, readFileSync(songPath), readFileSync(samplePath));
    assertSameFloats(engine, native);
    engine.destroy();
  });
}

test('two engines in one module instance, rendered in turns, each give their own song', () => {
  const shared = instantiateKettle(wasm);
  const paths = generated.slice(0, 2).map((name) => path.join(songs, name));
  const natives = paths.map((songPath) =>
    nativeRender(['--song', songPath, '--samples', songPath.replace(/\.song$/, '.samples'), '--blocks', '1500']));
  const engines = paths.map((songPath) =>
    new KettleEngine(shared, readFileSync(songPath), readFileSync(songPath.replace(/\.song$/, '.samples'))));
  const builtIn = new KettleEngine(shared);  // a third, made and measured between them
  assert.ok(builtIn.songBlocks > 0);
  for (let block = 0; block < 1500; block++) {
    engines.forEach((engine, which) => {
      const ours = engine.render();
      const bytes = new Uint8Array(ours.buffer, ours.byteOffset, 4 * blockFloats);
      const theirs = natives[which].subarray(block * 4 * blockFloats, (block + 1) * 4 * blockFloats);
      if (!bytes.every((value, i) => value === theirs[i])) {
        assert.fail(`engine ${which}: block ${block} differs from kettle-tool render`);
      }
    });
  }
  for (const engine of [...engines, builtIn]) engine.destroy();
});

test('a song image without samples plays as render --song without --samples does', () => {
  const songPath = path.join(songs, generated[0]);
  const native = nativeRender(['--song', songPath, '--blocks', '500']);
  const engine = new KettleEngine(wasm, readFileSync(songPath), null);
  assertSameFloats(engine, native);
  engine.destroy();
});

test('invalid images are refused with the byte that is wrong', () => {
  const song = readFileSync(path.join(songs, generated[0]));
  const samples = readFileSync(path.join(songs, generated[0].replace(/\.song$/, '.samples')));
  const cases = [
    { what: 'an empty song image', song: new Uint8Array(0), samples: null, pattern: /^song image: byte 0: / },
    { what: 'a song image cut short', song: song.subarray(0, 1000), samples: null, pattern: /^song image: byte \d+: / },
    { what: 'a sample image cut short', song, samples: samples.subarray(0, 3), pattern: /^sample image: byte \d+: / },
    // Past the limits, refused before they are copied in: nothing is built
    // from them, however much memory the machine has.
    { what: 'a song image past 256 MiB', song: new Uint8Array(257 << 20), samples: null,
      pattern: /^song image: byte 268435456: holds 269484032 bytes; a song image holds at most 268435456$/ },
    { what: 'a sample image past 2 MiB', song, samples: new Uint8Array(3 << 20),
      pattern: /^sample image: byte 2097152: holds 3145728 bytes; a sample image holds at most 2097152$/ },
  ];
  for (const { what, song: songBytes, samples: sampleBytes, pattern } of cases) {
    assert.throws(() => new KettleEngine(wasm, songBytes, sampleBytes), { message: pattern }, what);
  }
});
