// The studio page in headless Debian chromium, served by a plain static
// server on 127.0.0.1. Environment: KETTLE_SITE (build/web), KETTLE_TOOL (a
// native kettle-tool), KETTLE_SONGS (generated songN.toml with their sample
// files), KETTLE_SONG_DIR (the native build's song folder, with the built-in
// song's samples), KETTLE_ARTIFACTS (where the screenshot goes).
//   node --test web/test/studio.test.mjs

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { startServer } from './static-server.mjs';
import { mkdirSync, readFileSync, writeFileSync, mkdtempSync, copyFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const site = process.env.KETTLE_SITE;
const tool = process.env.KETTLE_TOOL;
const songs = process.env.KETTLE_SONGS;
const songDir = process.env.KETTLE_SONG_DIR;
const artifacts = process.env.KETTLE_ARTIFACTS;
const sourceDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const builtInSource = readFileSync(path.join(sourceDir, 'song/song.toml'), 'utf8');
const blockBytes = 256 * 4;

let server;
let browser;
let page;
const consoleErrors = [];
const work = mkdtempSync(path.join(os.tmpdir(), 'kettle-studio-'));

// kettle-tool run on a source written beside the built-in song's samples.
function native(args, text, name = 'edited.toml') {
  const file = path.join(work, name);
  writeFileSync(file, text);
  return execFileSync(tool, [...args(file), '--data-dir', songDir],
                      { maxBuffer: 1 << 28, stdio: ['ignore', 'pipe', 'pipe'] });
}

let builtCount = 0;
function nativeBuild(file, dataDir) {
  builtCount++;
  const song = path.join(work, `native${builtCount}.song`);
  const samples = path.join(work, `native${builtCount}.samples`);
  execFileSync(tool, ['build', file, '-o', song, '--samples-out', samples, ...(dataDir ? ['--data-dir', dataDir] : [])],
               { stdio: 'ignore' });
  return { song: readFileSync(song), samples: readFileSync(samples) };
}

// Bytes from the page, through base64.
async function fromPage(body, ...args) {
  const base64 = await page.evaluate(async (source, ...rest) => {
    const bytes = new Uint8Array(await (0, eval)(source)(...rest));
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }, body, ...args);
  return Buffer.from(base64, 'base64');
}

function firstDifference(a, b) {
  if (a.length !== b.length) return `lengths ${a.length} and ${b.length}`;
  const at = a.findIndex((value, i) => value !== b[i]);
  return at < 0 ? null : `byte ${at} (block ${Math.floor(at / blockBytes)})`;
}

async function rebuilt(change) {
  const before = await page.evaluate(() => window.kettleStudio.builds);
  await page.evaluate(`(${change})()`);
  await page.waitForFunction((count) => window.kettleStudio.builds > count, { timeout: 10000 }, before);
}

before(async () => {
  server = await startServer(site);
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
  page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 800 });
  page.on('console', (message) => { if (message.type() === 'error') consoleErrors.push(message.text()); });
  page.on('pageerror', (error) => consoleErrors.push(error.message));
  await page.goto(`${server.url}studio.html`, { waitUntil: 'load' });
  await page.evaluate(() => window.kettleStudio.ready);
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.child.kill();
});

test('the page builds the bytes kettle-tool build writes', async () => {
  const cases = [{ name: 'the built-in song', file: path.join(sourceDir, 'song/song.toml'), dataDir: songDir, files: [] }];
  for (const n of [0, 1, 2]) {
    cases.push({ name: `generated song ${n}`, file: path.join(songs, `song${n}.toml`), files: ['a.s8', 'b.s8'] });
  }
  for (const c of cases) {
    for (const name of c.files) {
      await page.evaluate((file, bytes) => window.kettleStudio.putFile(file, Uint8Array.from(bytes).buffer),
                          name, [...readFileSync(path.join(path.dirname(c.file), name))]);
    }
    const text = readFileSync(c.file, 'utf8');
    const expected = nativeBuild(c.file, c.dataDir);
    const song = await fromPage('(text) => window.kettleStudio.build(text).then((images) => images.song)', text);
    const samples = await fromPage('(text) => window.kettleStudio.build(text).then((images) => images.samples)', text);
    assert.equal(firstDifference(song, expected.song), null, `${c.name}: the song image differs`);
    assert.equal(firstDifference(samples, expected.samples), null, `${c.name}: the sample image differs`);
  }
});

test('a source that does not build is refused at the line and column kettle-tool names', async () => {
  const broken = builtInSource.replace('tempo = ', 'tempo = "fast" # ');
  let nativeMessage = '';
  try {
    native((file) => ['check', '--song', file], broken);
  } catch (error) {
    nativeMessage = error.stderr.toString();
  }
  const where = /edited\.toml:(\d+):(\d+): error: (.*)/.exec(nativeMessage);
  assert.ok(where, nativeMessage);
  const refused = await page.evaluate(async (text) => {
    try {
      await window.kettleStudio.build(text);
      return null;
    } catch (error) {
      return { line: error.line, column: error.column, message: error.message };
    }
  }, broken);
  assert.deepEqual(refused, { line: Number(where[1]), column: Number(where[2]), message: where[3] });
});

test('an edit typed in the editor is heard as kettle-tool renders the edited source', async () => {
  await page.evaluate((text) => window.kettleStudio.editor.setText(text), builtInSource);
  await page.evaluate(() => window.kettleStudio.build(window.kettleStudio.editor.getText()));
  const blocks = 1500;
  const edits = [
    { what: 'a cutoff', from: /cutoff = 0\.\d+/, to: 'cutoff = "700 Hz"' },
    { what: 'a note', from: /\bC4\b/, to: 'D4' },
  ];
  for (const edit of edits) {
    const text = await page.evaluate(() => window.kettleStudio.editor.getText());
    const match = edit.from.exec(text);
    assert.ok(match, `${edit.what}: nothing to change`);
    await rebuilt(`() => window.kettleStudio.editor.replaceRange(${match.index}, ${match.index + match[0].length}, ${JSON.stringify(edit.to)})`);
    const edited = await page.evaluate(() => window.kettleStudio.editor.getText());
    const ours = await fromPage('(count) => window.kettleStudio.renderOffline(count)', blocks);
    const theirs = native((file) => ['render', '--song', file, '--blocks', String(blocks), '--format', 'f32', '-o', '-'], edited);
    assert.equal(firstDifference(ours, theirs), null, `${edit.what}: the studio's sound differs from kettle-tool's`);
  }

  // A broken edit: marked at its line, told in the status, and the last
  // song that built stays the one heard.
  const heard = await fromPage('(count) => window.kettleStudio.renderOffline(count)', 200);
  const text = await page.evaluate(() => window.kettleStudio.editor.getText());
  const at = text.indexOf('[[instrument]]');
  const line = text.slice(0, at).split('\n').length;
  await rebuilt(`() => window.kettleStudio.editor.replaceRange(${at}, ${at}, 'oops = \\n')`);
  // The editor draws only the lines in view.
  await page.evaluate((row) => window.kettleStudio.editor.scrollToLine(row), line);
  await page.waitForSelector('.cm-lintRange-error');
  const status = await page.$eval('#status', (element) => element.textContent);
  assert.match(status, new RegExp(`song\\.toml:${line}:\\d+: error`));
  const still = await fromPage('(count) => window.kettleStudio.renderOffline(count)', 200);
  assert.equal(firstDifference(still, heard), null);
  await rebuilt(`() => window.kettleStudio.editor.replaceRange(${at}, ${at + 'oops = \n'.length}, '')`);
});

test('the instrument panel changes exactly one number in the text', async () => {
  await page.evaluate((text) => window.kettleStudio.editor.setText(text), builtInSource);
  const line = builtInSource.split('\n').findIndex((row) => /^cutoff = 0\.\d+/.test(row)) + 1;
  assert.ok(line > 0);
  await page.evaluate((row) => window.kettleStudio.editor.setCursor(row, 1), line);
  await page.waitForSelector('#setting input[type=number]');
  const name = await page.$eval('#setting span', (element) => element.textContent);
  assert.match(name, /^filter\d\.cutoff$/);
  await page.$eval('#setting input[type=number]', (box) => {
    box.value = '0.42';
    box.dispatchEvent(new Event('change'));
  });
  const after = await page.evaluate(() => window.kettleStudio.editor.getText());
  const beforeLines = builtInSource.split('\n');
  const afterLines = after.split('\n');
  assert.equal(afterLines.length, beforeLines.length);
  const changed = afterLines.map((row, i) => (row === beforeLines[i] ? -1 : i)).filter((i) => i >= 0);
  assert.deepEqual(changed, [line - 1]);
  assert.equal(afterLines[line - 1], beforeLines[line - 1].replace(/0\.\d+/, '0.42'));
  const meanings = await page.$$eval('#meanings td', (cells) => cells.map((cell) => cell.textContent));
  assert.ok(meanings.some((cell) => / Hz$| kHz$/.test(cell)), 'no meaning in Hz is shown');
});

test('the studio worklet takes over a new build, a jump, a solo and a loop at their blocks, and measures what it plays', async () => {
  const blocks = 3000;
  const songA = nativeBuild(path.join(sourceDir, 'song/song.toml'), songDir);
  const edited = builtInSource.replace(/cutoff = 0\.\d+/, 'cutoff = 0.3');
  writeFileSync(path.join(work, 'b.toml'), edited);
  const songB = nativeBuild(path.join(work, 'b.toml'), songDir);
  const renderA = native((file) => ['render', '--song', file, '--blocks', String(blocks), '--format', 'f32', '-o', '-'], builtInSource, 'a.toml');
  const renderB = native((file) => ['render', '--song', file, '--blocks', String(blocks), '--format', 'f32', '-o', '-'], edited, 'b.toml');
  const soloB = native((file) => ['render', '--song', file, '--blocks', String(blocks), '--solo', '5,7', '--format', 'f32', '-o', '-'], edited, 'b.toml');
  // C: A with one more note of the pad, on beat 9 (block 1654): a build the
  // engine heard can take in its place before then.
  const withNote = builtInSource.replace('"vel=80 $padIntro*2",', '"vel=80 $padIntro*2",\n  "vel=80 at=8 C5:1",');
  assert.notEqual(withNote, builtInSource);
  writeFileSync(path.join(work, 'c.toml'), withNote);
  const songC = nativeBuild(path.join(work, 'c.toml'), songDir);
  const renderC = native((file) => ['render', '--song', file, '--blocks', String(blocks), '--format', 'f32', '-o', '-'], withNote, 'c.toml');

  // Renders in an OfflineAudioContext, sending messages at given blocks;
  // returns the floats and the blocks where the worklet said it took over.
  const run = async (plan) => {
    const result = await page.evaluate(async (a, b, c, count, plan) => {
      const wasm = await (await fetch('kettle.wasm')).arrayBuffer();
      const images = { a: { song: Uint8Array.from(a.song), samples: Uint8Array.from(a.samples) },
                       b: { song: Uint8Array.from(b.song), samples: Uint8Array.from(b.samples) },
                       c: { song: Uint8Array.from(c.song), samples: Uint8Array.from(c.samples) } };
      const offline = new OfflineAudioContext({ numberOfChannels: 2, length: count * 128, sampleRate: 44100 });
      await offline.audioWorklet.addModule('kettle-studio-worklet.js');
      const node = new AudioWorkletNode(offline, 'kettle-studio', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
        processorOptions: { wasm, catchUpBlocks: 64, ...images[plan.start], playing: true, ...plan.options },
      });
      const tookOver = [];
      const swapped = [];
      let loudness = null;
      let peaks = null;
      node.port.onmessage = (event) => {
        if (event.data.type === 'took-over') tookOver.push(event.data.block);
        if (event.data.type === 'swapped') swapped.push(event.data.ok);
        if (event.data.type === 'position') {
          loudness = { ...event.data.loudness, block: event.data.block };
          peaks = event.data.peaks;
        }
      };
      node.connect(offline.destination);
      // Messages reach the worklet while the context is suspended.
      for (const step of plan.steps) {
        let message = step.message;
        if (message.type === 'song') message = { type: 'song', ...images[message.song] };
        if (message.type === 'swap') message = { type: 'swap', id: 1, ...images[message.song] };
        if (message.type === 'state') {
          const { KettleEngine } = await import('./kettle-engine.js');
          const engine = new KettleEngine(await WebAssembly.compile(wasm), images[message.song].song, images[message.song].samples);
          engine.skip(message.at);
          message = { type: 'state', state: engine.state(), ...images[message.song] };
          engine.destroy();
        }
        offline.suspend((step.block * 128) / 44100).then(async () => {
          node.port.postMessage(message);
          await new Promise((resolve) => setTimeout(resolve, 100));
          offline.resume();
        });
      }
      const buffer = await offline.startRendering();
      await new Promise((resolve) => setTimeout(resolve, 100));
      const left = buffer.getChannelData(0);
      const right = buffer.getChannelData(1);
      const out = new Float32Array(count * 256);
      for (let i = 0; i < left.length; i++) { out[2 * i] = left[i]; out[2 * i + 1] = right[i]; }
      let text = '';
      const bytes = new Uint8Array(out.buffer);
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return { floats: btoa(text), tookOver, swapped, loudness, peaks };
    }, { song: [...songA.song], samples: [...songA.samples] }, { song: [...songB.song], samples: [...songB.samples] },
    { song: [...songC.song], samples: [...songC.samples] }, blocks, plan);
    return { floats: Buffer.from(result.floats, 'base64'), tookOver: result.tookOver, swapped: result.swapped,
             loudness: result.loudness, peaks: result.peaks };
  };
  const slice = (buffer, from, to) => buffer.subarray(from * blockBytes, to * blockBytes);

  // A new build sent at block 800: A until it takes over, B from there on.
  let loudness;
  let { floats, tookOver } = await run({ start: 'a', steps: [{ block: 800, message: { type: 'song', song: 'b' } }] });
  assert.equal(tookOver.length, 1);
  const at = tookOver[0];
  assert.ok(at >= 800 && at < 900, `took over at block ${at}`);
  assert.equal(firstDifference(slice(floats, 0, at), slice(renderA, 0, at)), null, 'before the new build');
  assert.equal(firstDifference(slice(floats, at, blocks), slice(renderB, at, blocks)), null, 'after the new build');

  // Swapped in at block 800, before they are first heard (C's new note,
  // B's bass, which enters in bar 17): taken at once, and the whole render
  // is the new build's.
  let swapped;
  for (const [song, render] of [['c', renderC], ['b', renderB]]) {
    ({ floats, tookOver, swapped } = await run({ start: 'a', steps: [{ block: 800, message: { type: 'swap', song } }] }));
    assert.deepEqual(swapped, [true], `${song} swapped in`);
    assert.deepEqual(tookOver, [800]);
    assert.equal(firstDifference(floats, render), null, `${song}, swapped in before it is heard`);
  }
  // At block 2000, after C's note, it is refused: A plays on.
  ({ floats, tookOver, swapped } = await run({ start: 'a', steps: [{ block: 2000, message: { type: 'swap', song: 'c' } }] }));
  assert.deepEqual(swapped, [false]);
  assert.deepEqual(tookOver, []);
  assert.equal(firstDifference(floats, renderA), null, 'A, where C came too late');

  // The loudness of what was played, against kettle-tool render's report
  // for the same blocks (one decimal; the true peaks are oversampled by
  // different filters, so they are compared to a quarter of a dB).
  ({ loudness } = await run({ start: 'a', steps: [] }));
  assert.ok(loudness, 'no loudness came with the last position');
  const file = path.join(work, 'loud.toml');
  writeFileSync(file, builtInSource);
  const report = spawnSync(tool, ['render', '--song', file, '--data-dir', songDir, '--blocks', String(loudness.block),
                                  '--format', 'raw', '-o', '/dev/null'], { encoding: 'utf8' }).stderr;
  const figures = /(-?[\d.]+) LUFS integrated, true peak (-?[\d.]+) dBTP, (\d+) clamped/.exec(report);
  assert.ok(figures, report);
  assert.ok(Math.abs(loudness.integrated - Number(figures[1])) <= 0.06, `${loudness.integrated} LUFS, not ${figures[1]}`);
  assert.ok(Math.abs(loudness.truePeak - Number(figures[2])) <= 0.25, `${loudness.truePeak} dBTP, not ${figures[2]}`);
  assert.equal(loudness.clamped, Number(figures[3]));

  // A jump to block 2000 sent at block 100: after the take-over, the song
  // from block 2000 on.
  ({ floats, tookOver } = await run({ start: 'a', steps: [{ block: 100, message: { type: 'seek', block: 2000 } }] }));
  assert.deepEqual(tookOver, [2000]);
  const jumped = [...Array(blocks).keys()].find(
    (b) => b >= 100 && firstDifference(slice(floats, b, b + 1), slice(renderA, 2000, 2001)) === null);
  assert.ok(jumped !== undefined, 'the song from block 2000 is never heard');
  assert.equal(firstDifference(slice(floats, 0, 100), slice(renderA, 0, 100)), null, 'before the jump');
  const length = Math.min(blocks - jumped, blocks - 2000);
  assert.equal(firstDifference(slice(floats, jumped, jumped + length), slice(renderA, 2000, 2000 + length)), null);

  // A new build moved on elsewhere (as the catch-up worker does) to block
  // 900, sent at block 800: heard from block 900, when the song gets there.
  ({ floats, tookOver } = await run({ start: 'a', steps: [{ block: 800, message: { type: 'state', song: 'b', at: 900 } }] }));
  assert.deepEqual(tookOver, [900]);
  assert.equal(firstDifference(slice(floats, 0, 900), slice(renderA, 0, 900)), null, 'before the state');
  assert.equal(firstDifference(slice(floats, 900, blocks), slice(renderB, 900, blocks)), null, 'after the state');

  // Channels 5 and 7 alone: kettle-tool's --solo.
  let peaks;
  ({ floats, peaks } = await run({ start: 'b', options: { heard: (1 << 5) | (1 << 7) }, steps: [] }));
  assert.equal(firstDifference(floats, soloB), null, 'the solo');
  // The channels' meters show every channel's own part, heard or not.
  assert.equal(peaks.length, 16);
  assert.equal(peaks[15], 0);
  assert.ok(peaks.some((peak, channel) => peak > 0 && channel !== 5 && channel !== 7), JSON.stringify(peaks));

  // A loop over blocks 300..700: after block 700 the song is heard from
  // block 300 again.
  ({ floats } = await run({ start: 'a', options: { loop: { from: 300, to: 700 } }, steps: [] }));
  assert.equal(firstDifference(slice(floats, 0, 700), slice(renderA, 0, 700)), null, 'before the loop ends');
  assert.equal(firstDifference(slice(floats, 700, 1100), slice(renderA, 300, 700)), null, 'the loop again');
  // Looping blocks 1200..1800, C swapped in at block 1300: its note (block
  // 1654) is heard the first time round and again after the loop's end,
  // where the engine waiting at block 1200 took C in its place too.
  ({ floats, swapped } = await run({ start: 'a', options: { loop: { from: 1200, to: 1800 } },
                                     steps: [{ block: 1300, message: { type: 'swap', song: 'c' } }] }));
  assert.deepEqual(swapped, [true]);
  assert.equal(firstDifference(slice(floats, 0, 1800), slice(renderC, 0, 1800)), null, 'C the first time round');
  assert.equal(firstDifference(slice(floats, 1800, 2400), slice(renderC, 1200, 1800)), null, 'C after the loop\'s end');
});

test('the catch-up worker moves a build on from a state it kept before the build\'s first difference', async () => {
  // The whistle's return in bar 49 changed: D differs from the built-in
  // song from about block 40,000 on.
  const songA = nativeBuild(path.join(sourceDir, 'song/song.toml'), songDir);
  const whistle = builtInSource.replace('at=192 A5:2 D6:6', 'at=192 A5:2 C6:6');
  assert.notEqual(whistle, builtInSource);
  writeFileSync(path.join(work, 'd.toml'), whistle);
  const songD = nativeBuild(path.join(work, 'd.toml'), songDir);
  const target = 41000;
  const after = 300;
  const renderD = native((file) => ['render', '--song', file, '--blocks', String(target + after), '--format', 'f32', '-o', '-'],
                         whistle, 'd.toml');
  const result = await page.evaluate(async (a, d, target, after) => {
    const { KettleEngine } = await import('./kettle-engine.js');
    const wasm = await (await fetch('kettle.wasm')).arrayBuffer();
    const worker = new Worker('kettle-catchup-worker.js', { type: 'module' });
    worker.postMessage({ type: 'module', wasm });
    const images = (bytes) => ({ song: Uint8Array.from(bytes.song), samples: Uint8Array.from(bytes.samples) });
    const job = (id, images) => new Promise((resolve, reject) => {
      worker.onmessage = (event) => (event.data.type === 'state' ? resolve(event.data) : reject(new Error(event.data.message)));
      worker.postMessage({ type: 'job', id, ...images, heard: 0xFFFF, block: target, at: Date.now(), playing: false });
    });
    // The song heard, moved on to the place: the worker keeps states on the way.
    const first = await job(1, images(a));
    // The edit: moved on from a kept state, not from the start.
    const second = await job(2, images(d));
    worker.terminate();
    const engine = KettleEngine.fromState(await WebAssembly.compile(wasm), second.state);
    const out = new Float32Array(after * 256);
    for (let b = 0; b < after; b++) out.set(engine.render(), b * 256);
    const bytes = new Uint8Array(out.buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { firstFrom: first.from, from: second.from, at: second.state.renderedBlocks, floats: btoa(text) };
  }, { song: [...songA.song], samples: [...songA.samples] }, { song: [...songD.song], samples: [...songD.samples] },
  target, after);
  assert.equal(result.firstFrom, 0);
  assert.ok(result.from > 30000 && result.from <= 40000, `moved on from block ${result.from}`);
  assert.equal(result.at, target);
  const floats = Buffer.from(result.floats, 'base64');
  assert.equal(firstDifference(floats, renderD.subarray(target * blockBytes, (target + after) * blockBytes)), null);
});

test('solo, mute and the piano roll move what is heard', async () => {
  await page.evaluate((text) => window.kettleStudio.editor.setText(text), builtInSource);
  await page.waitForFunction(() => !window.kettleStudio.buildPending);
  await page.waitForSelector('#channels tr[data-channel="5"] button.solo');
  await page.click('#channels tr[data-channel="5"] button.solo');
  assert.equal(await page.evaluate(() => window.kettleStudio.heardChannels), 1 << 5);
  await page.click('#channels tr[data-channel="5"] button.mute');
  assert.equal(await page.evaluate(() => window.kettleStudio.heardChannels), 0);
  await page.click('#channels tr[data-channel="5"] button.mute');
  await page.click('#channels tr[data-channel="5"] button.solo');
  assert.equal(await page.evaluate(() => window.kettleStudio.heardChannels), 0xFFFF);

  // A click in the roll moves the play position there.
  const box = await (await page.$('#roll')).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  const position = await page.evaluate(() => window.kettleStudio.position);
  assert.ok(position > 0, `the click left the position at ${position}`);
  // A drag across the roll marks a loop between the bars nearest its ends.
  assert.equal(await page.evaluate(() => window.kettleStudio.loop), null);
  await page.mouse.move(box.x + box.width * 0.1, box.y + 20);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.6, box.y + 20, { steps: 5 });
  await page.mouse.up();
  const loop = await page.evaluate(() => window.kettleStudio.loop);
  assert.ok(loop && loop[1] > loop[0], `the drag made no loop: ${JSON.stringify(loop)}`);
  assert.equal(await page.evaluate(() => window.kettleStudio.position), position, 'a drag is not a click');
  await page.click('#loop');
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, 'kettle-studio.png') });
});

test('the WAV export is kettle-tool render\'s file, byte for byte', async () => {
  await page.evaluate((text) => window.kettleStudio.build(text), builtInSource);
  const ours = await fromPage('() => window.kettleStudio.wav()');
  const file = path.join(work, 'native.wav');
  execFileSync(tool, ['render', '-o', file], { stdio: 'ignore' });
  assert.equal(firstDifference(ours, readFileSync(file)), null);
});


test('the link carries the song to the listening page, which plays it under its title', async () => {
  const loop = readFileSync(path.join(sourceDir, 'library/templates/loop.toml'), 'utf8');
  const titled = loop.replace(/^title = .*$/m, 'title = "A loop to share"');
  assert.notEqual(titled, loop, 'the template has no title to change');
  await page.evaluate((text) => window.kettleStudio.build(text), titled);
  const link = await page.evaluate(() => window.kettleStudio.link());
  assert.match(link, /\/index\.html\?z=[A-Za-z0-9_-]+&title=A\+loop\+to\+share$/);

  const listener = await browser.newPage();
  listener.on('pageerror', (error) => consoleErrors.push(error.message));
  await listener.goto(link, { waitUntil: 'load' });
  await listener.waitForFunction(() => !document.getElementById('play').disabled, { timeout: 20000 });
  assert.equal(await listener.$eval('#caption', (element) => element.textContent), 'A loop to share');
  const blocks = 800;
  const base64 = await listener.evaluate(async (count) => {
    const bytes = new Uint8Array(await window.kettleTest.renderOffline(count));
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }, blocks);
  const theirs = native((file) => ['render', '--song', file, '--blocks', String(blocks), '--format', 'f32', '-o', '-'], titled, 'loop.toml');
  assert.equal(firstDifference(Buffer.from(base64, 'base64'), theirs), null);
  await listener.close();
});

test('the MIDI export is kettle-tool export-midi\'s file, in both timings', async () => {
  await page.evaluate((text) => window.kettleStudio.build(text), builtInSource);
  for (const exact of [false, true]) {
    const ours = await fromPage('(exact) => window.kettleStudio.midi(exact)', exact);
    const theirs = native((file) => ['export-midi', '--song', file, ...(exact ? ['--exact'] : []), '-o', '-'], builtInSource, 'midi.toml');
    assert.equal(firstDifference(ours, theirs), null, exact ? 'with --exact' : 'in the song\'s tempo');
  }
});

test('an imported MIDI file gives the source import-midi --into gives', async () => {
  const loopMidi = path.join(work, 'loop.mid');
  execFileSync(tool, ['export-midi', '--song', path.join(sourceDir, 'library/templates/loop.toml'), '-o', loopMidi],
               { stdio: 'ignore' });
  const into = path.join(work, 'into');
  mkdirSync(into, { recursive: true });
  writeFileSync(path.join(into, 'song.toml'), builtInSource);
  const cases = [{ only: '', at: 1, options: [] }, { only: '0:bass', at: 3, options: ['--only', '0:bass', '--at', '3'] }];
  for (const c of cases) {
    await page.evaluate((text) => window.kettleStudio.editor.setText(text), builtInSource);
    const ours = await page.evaluate((bytes, only, at) => window.kettleStudio.importMidi('loop.mid', Uint8Array.from(bytes).buffer, only, at),
                                     [...readFileSync(loopMidi)], c.only, c.at);
    const theirs = execFileSync(tool, ['import-midi', loopMidi, '--into', path.join(into, 'song.toml'), '--data-dir', songDir,
                                       ...c.options, '-o', '-'], { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
    assert.equal(ours, theirs, `import-midi ${c.options.join(' ')}`);
    assert.equal(await page.evaluate(() => window.kettleStudio.editor.getText()), theirs);
  }
});

test('a program made in the page is kettle-tool export-player\'s, byte for byte', async () => {
  const players = path.join(path.dirname(tool), 'players');
  const targets = ['linux-x86_64', 'windows-i686', 'windows-x86_64']
    .filter((target) => spawnSync('test', ['-d', path.join(players, target)]).status === 0);
  assert.deepEqual(await page.evaluate(() => window.kettleStudio.programTargets), targets,
                   'the page offers the targets kettle-tool has players for');
  const generated = path.join(songs, 'song0.toml');
  for (const name of ['a.s8', 'b.s8']) {
    await page.evaluate((file, bytes) => window.kettleStudio.putFile(file, Uint8Array.from(bytes).buffer),
                        name, [...readFileSync(path.join(songs, name))]);
  }
  const cases = [
    // The caption export-player chooses: the source's own.
    { name: 'the built-in song', text: builtInSource, file: path.join(sourceDir, 'song/song.toml'), caption: '',
      options: ['--data-dir', songDir] },
    { name: 'a generated song with samples', text: readFileSync(generated, 'utf8'), file: generated,
      caption: 'GENERATED - A TEST', options: ['--caption', 'GENERATED - A TEST'] },
  ];
  for (const c of cases) {
    // The song in the editor, built: as a musician exports it.
    await page.evaluate((text) => window.kettleStudio.editor.setText(text), c.text);
    await page.waitForFunction(() => !window.kettleStudio.buildPending);
    await page.evaluate((text) => window.kettleStudio.build(text), c.text);
    for (const target of targets) {
      const ours = await fromPage('(target, caption) => window.kettleStudio.program(target, caption)', target, c.caption);
      const out = path.join(work, `program-${target}`);
      execFileSync(tool, ['export-player', '--song', c.file, '--target', target, ...c.options, '-o', out], { stdio: 'ignore' });
      assert.equal(firstDifference(ours, readFileSync(out)), null, `${c.name} for ${target}`);
    }
  }
  // A caption a window cannot show is refused with export-player's reason.
  const refusal = await page.evaluate((target) => window.kettleStudio.program(target, 'two\nlines').then(
    () => 'made', (error) => error.message), targets[0]);
  assert.equal(refusal, 'the caption is one line, without control characters');
});

test('nothing was logged to the console', () => {
  assert.deepEqual(consoleErrors, []);
});
