// Measures, without judging: the engine's speed in WebAssembly as a multiple
// of real time, in Node and in chromium, against kettle-tool on the same
// machine in the same run, and the time from an edit to hearing it in the
// studio playing bar 49 of the built-in song: a note ahead of the place heard
// (the engine heard takes the build in its place), a note just behind it (the
// catch-up worker starts from a state it kept), and the bass's cutoff (from a
// state before the bass's first note, in bar 17). Prints one line each.
// Environment: as studio.test.mjs (KETTLE_SITE, KETTLE_TOOL).
//   node web/test/speed.mjs

import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { startServer } from './static-server.mjs';

const site = process.env.KETTLE_SITE;
const tool = process.env.KETTLE_TOOL;
const { KettleEngine, blockFrames, sampleRate } = await import(path.join(site, 'kettle-engine.js'));

const seconds = (blocks) => (blocks * blockFrames) / sampleRate;

const nativeText = spawnSync(tool, ['render', '--format', 'raw', '-o', '/dev/null'], { encoding: 'utf8' }).stderr;
const native = /engine at (\d+)× real time/.exec(nativeText);
console.log(`native kettle-tool render: ${native ? native[1] : '?'}x real time`);

const module = new WebAssembly.Module(readFileSync(path.join(site, 'kettle.wasm')));
const engine = new KettleEngine(module, null, null);
const blocks = engine.songBlocks;
let started = performance.now();
engine.skip(blocks);
console.log(`WebAssembly in Node: ${(seconds(blocks) / ((performance.now() - started) / 1000)).toFixed(1)}x real time`);
engine.destroy();

const server = await startServer(site);
const url = `${server.url}studio.html`;
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
                                         args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'] });
try {
  const page = await browser.newPage();
  await page.goto(url, { waitUntil: 'load' });
  await page.evaluate(() => window.kettleStudio.ready);
  const speed = await page.evaluate(async () => {
    const { KettleEngine: Engine } = await import('./kettle-engine.js');
    const wasm = await WebAssembly.compile(await (await fetch('kettle.wasm')).arrayBuffer());
    const song = new Engine(wasm, null, null);
    const count = song.songBlocks;
    const start = performance.now();
    song.skip(count);
    return ((count * 128) / 44100) / ((performance.now() - start) / 1000);
  });
  console.log(`WebAssembly in chromium: ${speed.toFixed(1)}x real time`);

  // Playing at bar 49: edits, and how long until each is heard.
  const text = readFileSync(path.join(site, 'song/song.toml'), 'utf8');
  await page.evaluate((source) => window.kettleStudio.editor.setText(source), text);
  await page.waitForFunction(() => !window.kettleStudio.buildPending);
  await page.evaluate(() => window.kettleStudio.play());
  const bar49 = await page.evaluate(() => window.kettleStudio.barStartBlock(49));
  await page.evaluate((block) => window.kettleStudio.seek(block), bar49);
  await page.waitForFunction(() => window.kettleStudio.heardFrom !== null, { timeout: 60000 });
  const edits = [
    // The whistle's D6 on beat 3 of bar 49, still to come.
    ['a note ahead', /at=192 A5:2 D6:6/, 'at=192 A5:2 C6:6'],
    // Its A5 on beat 1, just played.
    ['a note just played', /at=192 A5:2 C6:6/, 'at=192 G5:2 C6:6'],
    ['the bass\'s cutoff', /cutoff = 0\.\d+/, 'cutoff = 0.31'],
    ['the bass\'s cutoff', /cutoff = 0\.\d+/, 'cutoff = 0.32'],
  ];
  for (const [name, pattern, replacement] of edits) {
    const sent = await page.evaluate((source, flags, value) => {
      const editor = window.kettleStudio.editor;
      const match = new RegExp(source, flags).exec(editor.getText());
      editor.replaceRange(match.index, match.index + match[0].length, value);
      return window.kettleStudio.builds;
    }, pattern.source, pattern.flags, replacement);
    await page.waitForFunction((count) => window.kettleStudio.builds > count, { timeout: 10000 }, sent);
    await page.waitForFunction(() => window.kettleStudio.lastTakeOverMs !== null, { timeout: 60000 });
    const ms = await page.evaluate(() => window.kettleStudio.lastTakeOverMs);
    const from = await page.evaluate(() => window.kettleStudio.heardFrom);
    console.log(`edit to sound at bar 49, ${name}: ${(ms / 1000).toFixed(2)} s after the build ` +
                `(heard from block ${from}; bar 49 starts at block ${bar49})`);
  }
} finally {
  await browser.close();
  server.child.kill();
}
