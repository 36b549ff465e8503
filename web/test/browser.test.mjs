// The page in a real browser: headless Debian chromium, the page served by a
// plain static server on 127.0.0.1. Environment: KETTLE_SITE (build/web),
// KETTLE_TOOL (a native kettle-tool), KETTLE_SONGS (generated songN.song and
// songN.toml), KETTLE_ARTIFACTS (where the screenshot goes), KETTLE_CAPTION
// (the player's caption), CHROMIUM (the browser; /usr/bin/chromium by default).
//   node --test web/test/browser.test.mjs

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startServer } from './static-server.mjs';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const site = process.env.KETTLE_SITE;
const tool = process.env.KETTLE_TOOL;
const artifacts = process.env.KETTLE_ARTIFACTS;
const songs = process.env.KETTLE_SONGS;
const caption = process.env.KETTLE_CAPTION;

let server;
let browser;
let page;
const consoleErrors = [];

before(async () => {
  server = await startServer(site);
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox'],
  });
  page = await browser.newPage();
  await page.setViewport({ width: 900, height: 520 });
  page.on('console', (message) => {
    if (message.type() === 'error') consoleErrors.push(message.text());
  });
  page.on('pageerror', (error) => consoleErrors.push(error.message));
  await page.goto(server.url, { waitUntil: 'load' });
  await page.waitForFunction(() => !document.getElementById('play').disabled, { timeout: 20000 });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.child.kill();
});

test('the page carries the caption', async () => {
  assert.equal(await page.title(), caption);
  assert.equal(await page.$eval('#caption', (element) => element.textContent), caption);
});

test('the worklet in an OfflineAudioContext renders the floats of kettle-tool render', async () => {
  const blocks = 2000;
  const base64 = await page.evaluate(async (count) => {
    const bytes = new Uint8Array(await window.kettleTest.renderOffline(count));
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }, blocks);
  const ours = Buffer.from(base64, 'base64');
  const native = execFileSync(tool, ['render', '--blocks', String(blocks), '--format', 'f32', '-o', '-'],
                              { maxBuffer: 1 << 28, stdio: ['ignore', 'pipe', 'ignore'] });
  assert.equal(ours.length, native.length);
  const first = ours.findIndex((value, i) => value !== native[i]);
  assert.equal(first, -1, `the browser's render differs from byte ${first} on (block ${Math.floor(first / 1024)})`);
});

test('play advances the time and moves the meter; pause stops them', async () => {
  const text = (selector) => page.$eval(selector, (element) => element.textContent);
  assert.equal(await text('#elapsed'), '0:00');
  assert.match(await text('#length'), /^\d+:\d\d$/);
  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('play').textContent === 'Pause');
  await page.waitForFunction(() => Number(document.getElementById('meter').dataset.level) > 0.01, { timeout: 15000 });
  await page.waitForFunction(() => document.getElementById('elapsed').textContent !== '0:00', { timeout: 15000 });
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, 'kettle-page.png') });

  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('play').textContent === 'Play');
  // The meter falls back to nothing once the last rendered block has passed.
  await page.waitForFunction(() => Number(document.getElementById('meter').dataset.level) < 0.001, { timeout: 5000 });
  const stoppedAt = await text('#elapsed');
  await new Promise((resolve) => setTimeout(resolve, 2500));
  assert.equal(await text('#elapsed'), stoppedAt, 'the time went on while paused');

  // From the start: back to 0:00, and play goes on from there.
  await page.click('#restart');
  assert.equal(await text('#elapsed'), '0:00');
  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('elapsed').textContent === '0:01', { timeout: 15000 });
  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('play').textContent === 'Play');
});

test('a picked song image plays in place of the built-in song; a source or a broken image is refused', async () => {
  const text = (selector) => page.$eval(selector, (element) => element.textContent);
  const pick = async (...names) => {
    const input = await page.$('#files');
    await input.uploadFile(...names.map((name) => path.join(songs, name)));
  };
  const builtInLength = await text('#length');

  await pick('song0.toml');
  await page.waitForFunction(() => document.getElementById('status').textContent !== '');
  assert.match(await text('#status'), /song0\.toml is a song source/);

  await pick('song0.song', 'song0.samples');
  await page.waitForFunction(() => document.getElementById('song-name').textContent.startsWith('song0.song'));
  assert.equal(await text('#song-name'), 'song0.song with song0.samples');
  assert.equal(await text('#status'), '');
  assert.notEqual(await text('#length'), builtInLength);

  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('elapsed').textContent !== '0:00', { timeout: 15000 });
  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('play').textContent === 'Play');

  // A sample image given as the song: refused by its first broken byte,
  // and the song before it stays.
  await pick('song0.samples');
  await page.waitForFunction(() => document.getElementById('status').textContent !== '');
  assert.match(await text('#status'), /^give a song image too/);
  await pick('song1.samples', 'song0.samples');
  await page.waitForFunction(() => /byte \d+/.test(document.getElementById('status').textContent));
  assert.equal(await text('#song-name'), 'song0.song with song0.samples');
});

test('the page logged no errors', () => {
  assert.deepEqual(consoleErrors, []);
});
