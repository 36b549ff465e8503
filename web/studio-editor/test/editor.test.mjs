// The built editor bundle in a real browser: headless Debian chromium driven by
// puppeteer-core (from web/test's node_modules), the bundle and a tiny page
// served from a temp folder by python3's http.server on 127.0.0.1.
//
//   web/studio-editor/build.sh DIR && KETTLE_EDITOR=DIR/studio-editor.js node --test web/studio-editor/test/editor.test.mjs
//
// Without KETTLE_EDITOR the test builds the bundle itself into its temp folder.
// CHROMIUM names the browser (/usr/bin/chromium by default).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from '../../test/node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js';
import { startServer } from '../../test/static-server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = mkdtempSync(path.join(os.tmpdir(), 'studio-editor-test-'));

let server;
let browser;
let page;
const consoleErrors = [];

const pageHtml = `<!doctype html>
<meta charset="utf-8">
<title>studio editor test</title>
<link rel="icon" href="data:,">
<div id="host" style="height: 400px; width: 700px"></div>
<script type="module">
  import { createEditor } from './studio-editor.js';
  const host = document.getElementById('host');
  // A fresh editor for each test, recording what it reports.
  window.make = (doc) => {
    if (window.editor) window.editor.view.destroy();
    window.changes = [];
    window.cursors = [];
    window.editor = createEditor({
      parent: host,
      doc,
      onChange: (text) => window.changes.push(text),
      onCursor: (at) => window.cursors.push(at),
    });
  };
  window.make('');
  window.ready = true;
</script>
`;

before(async () => {
  if (process.env.KETTLE_EDITOR) {
    copyFileSync(process.env.KETTLE_EDITOR, path.join(site, 'studio-editor.js'));
  } else {
    execFileSync(path.join(here, '..', 'build.sh'), [site], { stdio: 'inherit' });
  }
  writeFileSync(path.join(site, 'index.html'), pageHtml);
  server = await startServer(site);
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox'],
  });
  page = await browser.newPage();
  await page.setViewport({ width: 900, height: 600 });
  page.on('console', (message) => {
    if (message.type() === 'error') consoleErrors.push(message.text());
  });
  page.on('pageerror', (error) => consoleErrors.push(error.message));
  await page.goto(server.url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.ready === true, { timeout: 10000 });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.child.kill();
  rmSync(site, { recursive: true, force: true });
});

async function make(doc) {
  await page.evaluate((text) => window.make(text), doc);
}

async function undo() {
  await page.keyboard.down('Control');
  await page.keyboard.press('z');
  await page.keyboard.up('Control');
}

// The lint marks of one severity as {line, column, text}, adjacent pieces
// (a mark split by highlighting spans) joined; points are marks of no text.
function marks(severity) {
  return page.evaluate((severity) => {
    const view = window.editor.view;
    const pieces = [];
    for (const el of document.querySelectorAll(`.cm-lintRange-${severity}`)) {
      const from = view.posAtDOM(el, 0);
      pieces.push({ from, to: from + el.textContent.length });
    }
    for (const el of document.querySelectorAll(`.cm-lintPoint-${severity}`)) {
      const from = view.posAtDOM(el);
      pieces.push({ from, to: from });
    }
    pieces.sort((a, b) => a.from - b.from);
    const joined = [];
    for (const p of pieces) {
      const last = joined.at(-1);
      if (last && p.from === last.to && p.to > p.from) last.to = p.to;
      else joined.push({ ...p });
    }
    return joined.map(({ from, to }) => {
      const line = view.state.doc.lineAt(from);
      return { line: line.number, offsetInLine: from - line.from, text: view.state.sliceDoc(from, to) };
    });
  }, severity);
}

// The lines that carry a gutter marker of the severity: the line number
// beside each marker, once the editor has laid itself out.
async function gutterLines(severity) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return page.evaluate((severity) => {
    const numbers = [...document.querySelectorAll('.cm-lineNumbers .cm-gutterElement')];
    return [...document.querySelectorAll(`.cm-lint-marker-${severity}`)].map((el) => {
      const rect = el.getBoundingClientRect();
      const middle = (rect.top + rect.bottom) / 2;
      const beside = numbers.find((n) => {
        const box = n.getBoundingClientRect();
        return box.height > 0 && box.top <= middle && middle < box.bottom;
      });
      return beside ? Number(beside.textContent) : null;
    });
  }, severity);
}

test('typing reports every change and the cursor in characters', async () => {
  await make('');
  await page.evaluate(() => window.editor.focus());
  await page.keyboard.type('tempo = 12');
  const typed = await page.evaluate(() => ({ changes: window.changes, text: window.editor.getText() }));
  assert.equal(typed.text, 'tempo = 12');
  assert.equal(typed.changes.length, 'tempo = 12'.length, 'one onChange per keystroke');
  assert.equal(typed.changes.at(-1), 'tempo = 12');
  assert.equal(typed.changes[0], 't');

  // An astral character is one column but two UTF-16 offsets.
  await page.keyboard.press('Enter');
  await page.keyboard.type('# 😀x');
  const at = await page.evaluate(() => ({
    text: window.editor.getText(), last: window.cursors.at(-1), now: window.editor.cursor(),
  }));
  assert.equal(at.text, 'tempo = 12\n# 😀x');
  assert.deepEqual(at.now, { line: 2, column: 5, offset: 16 });
  assert.deepEqual(at.last, at.now);
});

const diagnosticsDoc = [
  '[song]',
  'tempo = 120',
  'cutoff = "800 Hz"',
  'name = "Ünïcødé 😀 x"',
  '',
  'level = 0.5',
].join('\n');

const diagnosticCases = [
  { name: 'a number', at: { line: 2, column: 9 }, mark: { line: 2, offsetInLine: 8, text: '120' } },
  { name: 'inside a string', at: { line: 3, column: 11 }, mark: { line: 3, offsetInLine: 10, text: '800' } },
  { name: 'an astral character', at: { line: 4, column: 17 }, mark: { line: 4, offsetInLine: 16, text: '😀' } },
  { name: 'columns count characters, not UTF-16 units', at: { line: 4, column: 19 }, mark: { line: 4, offsetInLine: 19, text: 'x' } },
  { name: 'column past the line end', at: { line: 2, column: 999 }, mark: { line: 2, offsetInLine: 10, text: '0' } },
  { name: 'line past the end', at: { line: 99, column: 1 }, mark: { line: 6, offsetInLine: 0, text: 'level' } },
  { name: 'line 0 and column 1', at: { line: 0, column: 1 }, mark: { line: 1, offsetInLine: 0, text: '[' } },
  { name: 'a negative column: the whole line', at: { line: 1, column: -4 }, mark: { line: 1, offsetInLine: 0, text: '[song]' } },
  { name: 'no column: the whole line', at: { line: 3 }, mark: { line: 3, offsetInLine: 0, text: 'cutoff = "800 Hz"' } },
  { name: 'an empty line', at: { line: 5, column: 4 }, mark: { line: 5, offsetInLine: 0, text: '' } },
  { name: 'a warning', severity: 'warning', at: { line: 6, column: 9 }, mark: { line: 6, offsetInLine: 8, text: '0.5' } },
];

for (const c of diagnosticCases) {
  test(`setDiagnostics marks ${c.name}`, async () => {
    await make(diagnosticsDoc);
    const severity = c.severity ?? 'error';
    const other = severity === 'error' ? 'warning' : 'error';
    await page.evaluate((item) => window.editor.setDiagnostics([item]),
                        { ...c.at, severity, message: `bad ${c.name}` });
    assert.deepEqual(await marks(severity), [c.mark]);
    assert.deepEqual(await gutterLines(severity), [c.mark.line]);
    assert.deepEqual(await marks(other), []);
  });
}

test('setDiagnostics shows the message on hover and an empty list clears', async () => {
  await make(diagnosticsDoc);
  await page.evaluate(() => window.editor.setDiagnostics([
    { line: 2, column: 9, severity: 'error', message: 'tempo must be at most 100' },
    { line: 6, column: 9, severity: 'warning', message: 'level is quiet' },
    { line: 3, column: 1, severity: 'error', message: 'unknown key' },
  ]));
  assert.deepEqual((await marks('error')).map((m) => m.text), ['120', 'cutoff']);
  assert.deepEqual(await gutterLines('error'), [2, 3]);
  assert.deepEqual(await gutterLines('warning'), [6]);

  const box = await page.evaluate(() => {
    const view = window.editor.view;
    const rect = view.coordsAtPos(view.state.doc.line(2).from + 9);
    return { x: rect.left, y: (rect.top + rect.bottom) / 2 };
  });
  await page.mouse.move(box.x, box.y);
  const tooltip = await page.waitForSelector('.cm-tooltip-lint', { timeout: 3000 });
  assert.match(await tooltip.evaluate((el) => el.textContent), /tempo must be at most 100/);
  await page.mouse.move(0, 0);

  await page.evaluate(() => window.editor.setDiagnostics([]));
  assert.deepEqual(await marks('error'), []);
  assert.deepEqual(await marks('warning'), []);
  assert.deepEqual(await gutterLines('error'), []);
});

// The document once '#' has been typed at its end, so that the undo history
// holds an edit before each replaceRange.
const replaceDoc = 'tempo = 120\ncutoff = "800 Hz"\n';
const replaceCases = [
  { name: 'a value', from: 8, to: 11, text: '96', want: 'tempo = 96\ncutoff = "800 Hz"\n#' },
  { name: 'an insertion', from: 0, to: 0, text: '# song\n', want: '# song\ntempo = 120\ncutoff = "800 Hz"\n#' },
  { name: 'a deletion', from: 12, to: 30, text: '', want: 'tempo = 120\n#' },
  { name: 'reversed offsets past the end', from: 1000, to: 29, text: '!', want: 'tempo = 120\ncutoff = "800 Hz"!' },
];

for (const c of replaceCases) {
  test(`replaceRange: ${c.name}, undone as one change`, async () => {
    await make(replaceDoc);
    await page.evaluate(() => {
      window.editor.focus();
      const end = window.editor.view.state.doc.length;
      window.editor.view.dispatch({ selection: { anchor: end } });
    });
    await page.keyboard.type('#');
    const before = await page.evaluate(() => window.editor.getText());
    assert.equal(before, replaceDoc + '#');

    await page.evaluate((c) => window.editor.replaceRange(c.from, c.to, c.text), c);
    assert.equal(await page.evaluate(() => window.editor.getText()), c.want);
    assert.equal(await page.evaluate(() => window.changes.at(-1)), c.want);

    await undo();
    assert.equal(await page.evaluate(() => window.editor.getText()), before);
    await undo();
    assert.equal(await page.evaluate(() => window.editor.getText()), replaceDoc);
  });
}

// The cursor starts at 'cutoff' + 4 (offset 16).
const setTextDoc = 'tempo = 120\ncutoff = 800\n';
const setTextCases = [
  { name: 'an edit before the cursor shifts it', text: 'tempo = 96\ncutoff = 800\n', offset: 15 },
  { name: 'an edit after the cursor keeps it', text: 'tempo = 120\ncutoff = 900\n', offset: 16 },
  { name: 'a shorter text clamps it', text: 'tempo = 120\ncut', offset: 15 },
];

for (const c of setTextCases) {
  test(`setText: ${c.name}; undo brings the old text back`, async () => {
    await make(setTextDoc);
    await page.evaluate(() => window.editor.view.dispatch({ selection: { anchor: 16 } }));
    await page.evaluate((text) => window.editor.setText(text), c.text);
    const after = await page.evaluate(() => ({
      text: window.editor.getText(), cursor: window.editor.cursor(), changed: window.changes.at(-1),
    }));
    assert.equal(after.text, c.text);
    assert.equal(after.changed, c.text);
    assert.equal(after.cursor.offset, c.offset);
    await page.evaluate(() => window.editor.focus());
    await undo();
    assert.equal(await page.evaluate(() => window.editor.getText()), setTextDoc);
  });
}

test('line look-ups and setCursor count characters and clamp', async () => {
  await make('a\nbc😀d\n');
  const got = await page.evaluate(() => {
    const e = window.editor;
    const out = {
      lines: [0, 1, 2, 3, 99].map((n) => e.lineText(n)),
      starts: [0, 2, 3, 99].map((n) => e.lineStartOffset(n)),
    };
    e.setCursor(2, 4);
    out.inside = e.cursor();
    e.setCursor(2, 99);
    out.past = e.cursor();
    return out;
  });
  assert.deepEqual(got.lines, ['a', 'a', 'bc😀d', '', '']);
  assert.deepEqual(got.starts, [0, 2, 8, 8]);
  assert.deepEqual(got.inside, { line: 2, column: 4, offset: 6 });
  assert.deepEqual(got.past, { line: 2, column: 5, offset: 7 });
});

test('scrollToLine brings a far line into view', async () => {
  await make(Array.from({ length: 600 }, (_, i) => `note${i + 1} = ${i}`).join('\n'));
  const visible = (line) => page.evaluate((line) => {
    const view = window.editor.view;
    const rect = view.coordsAtPos(view.state.doc.line(line).from);
    const box = view.scrollDOM.getBoundingClientRect();
    return rect !== null && rect.top >= box.top && rect.bottom <= box.bottom;
  }, line);
  assert.equal(await visible(450), false);
  await page.evaluate(() => window.editor.scrollToLine(450));
  await page.waitForFunction(() => window.editor.view.scrollDOM.scrollTop > 0, { timeout: 3000 });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  assert.equal(await visible(450), true);
});

test('TOML keys, strings and numbers are styled apart on a dark theme', async () => {
  await make('cutoff = "800 Hz"\ntempo = 120\n');
  const styleOf = (text) => page.waitForFunction((text) => {
    const span = [...document.querySelectorAll('.cm-line span')].find((el) => el.textContent === text);
    return span && { className: span.className, color: getComputedStyle(span).color };
  }, { timeout: 3000 }, text).then((handle) => handle.jsonValue());
  const key = await styleOf('cutoff');
  const otherKey = await styleOf('tempo');
  const string = await styleOf('"800 Hz"');
  const number = await styleOf('120');

  assert.equal(key.className, otherKey.className);
  for (const [a, b] of [[key, string], [key, number], [string, number]]) {
    assert.notEqual(a.className, b.className);
    assert.notEqual(a.color, b.color);
  }

  const luminance = (css) => {
    const [r, g, b] = css.match(/\d+/g).map(Number);
    return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
  };
  const colours = await page.evaluate(() => {
    const style = getComputedStyle(document.querySelector('.cm-editor'));
    return { background: style.backgroundColor, text: getComputedStyle(document.querySelector('.cm-content')).color };
  });
  assert.ok(luminance(colours.background) < 0.2, `background ${colours.background} is dark`);
  assert.ok(luminance(colours.text) > 0.6, `text ${colours.text} is light`);
  for (const token of [key, string, number]) {
    assert.ok(luminance(token.color) > 0.45, `token colour ${token.color} reads on the dark background`);
  }
});

test('no console errors', () => {
  assert.deepEqual(consoleErrors, []);
});
