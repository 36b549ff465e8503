// The studio: the song source in an editor, built by the song language in
// WebAssembly at every pause in typing and heard at once where the song is
// playing (kettle-studio-worklet.js), with its warnings and errors at their
// lines, a piano roll, solo and mute, a loop, what each setting of the
// instrument under the cursor means, and the files kettle-tool writes.
// window.kettleStudio serves the tests.

import { createEditor } from './studio-editor.js';
import createStudioCompiler from './kettle-studio.mjs';
import { KettleEngine, blockFrames, blockFloats, sampleRate } from './kettle-engine.js';
import { songLink, maxPackedLength } from './kettle-link.js';
import { LevelMeter } from './kettle-meter.js';

const $ = (id) => document.getElementById(id);
const ticksPerBlock = 130;
const channelCount = 16;
const songPath = '/song/song.toml';
const storageKey = 'kettle-studio-source';
const builtInSamples = ['kettle-ping.s8', 'breath.s8'];
const palette = ['#f3c969', '#7ac3e8', '#e8907a', '#9be87a', '#c99af3', '#f39ac9', '#7ae8d0', '#e8d07a',
                 '#a0a0f3', '#f3a05a', '#5af3a0', '#d0d0d0', '#f35a5a', '#5aa0f3', '#c9f37a', '#a08060'];

const wasmBytes = fetch('kettle.wasm').then((response) => {
  if (!response.ok) throw new Error(`kettle.wasm: ${response.status} ${response.statusText}`);
  return response.arrayBuffer();
});
const wasmModule = wasmBytes.then((bytes) => WebAssembly.compile(bytes));

let compiler = null;
let editor = null;
let lastGood = null;        // { song, samples, facts, tracks } of the last build that built
let context = null;
let node = null;
let levelMeter = null;
let playing = false;
let position = { block: 0, at: 0 };  // the last block reported, and when (context time)
let solo = new Set();
let mute = new Set();
let buildTimer = 0;
let builds = 0;
let lastGoodModule = null;  // the engine's compiled module, for engines on this thread
let lastGoodText = '';      // the source of lastGood
let songFileName = 'song.toml';  // the name of the source opened last

// The song language --------------------------------------------------------

async function loadCompiler() {
  const module = await createStudioCompiler();
  module.FS.mkdirTree('/song/samples');
  await Promise.all(builtInSamples.map(async (name) => {
    const response = await fetch(`song/samples/${name}`);
    if (!response.ok) throw new Error(`song/samples/${name}: ${response.status}`);
    module.FS.writeFile(`/song/samples/${name}`, new Uint8Array(await response.arrayBuffer()));
  }));
  return module;
}

function json(pointer) {
  return JSON.parse(compiler.UTF8ToString(pointer));
}

// Builds source text as kettle-tool build does, beside the sample files the
// module holds. The images are copies, safe from the module's next build.
function compile(text) {
  compiler.FS.writeFile(songPath, text);
  return { ...buildPath(), text };
}

function buildPath() {
  const ok = compiler.ccall('studio_build', 'number', ['string'], [songPath]) === 1;
  const diagnostics = json(compiler._studio_diagnostics());
  if (!ok) return { ok, diagnostics };
  const heap = compiler.HEAPU8;
  const song = heap.slice(compiler._studio_song(), compiler._studio_song() + compiler._studio_song_size());
  const samples = heap.slice(compiler._studio_samples(), compiler._studio_samples() + compiler._studio_samples_size());
  return { ok, diagnostics, song, samples, facts: json(compiler._studio_song_facts()), tracks: json(compiler._studio_tracks()) };
}

function showDiagnostics(diagnostics) {
  const here = diagnostics.filter((found) => found.file === songPath);
  editor.setDiagnostics(here.map((found) => ({
    line: found.line, column: found.column, severity: found.severity, message: found.message,
  })));
  const errors = diagnostics.filter((found) => found.severity === 'error');
  const warnings = diagnostics.length - errors.length;
  if (errors.length) {
    showStatus(errors[0].text.replace(songPath, songFileName) + (playing ? ' — the last version that built plays on' : ''));
  } else {
    showStatus(warnings ? `${warnings} warning${warnings > 1 ? 's' : ''} (marked in the text)` : '');
  }
}

// Builds what the editor holds; a song that builds takes over where it is
// heard, one that does not leaves the last one playing.
function rebuild() {
  buildTimer = 0;
  const text = editor.getText();
  localStorage.setItem(storageKey, text);
  const result = compile(text);
  builds++;
  showDiagnostics(result.diagnostics);
  if (!result.ok) return result;
  take(result);
  return result;
}

function take(result) {
  lastGood = result;
  lastGoodText = result.text;
  send(result);
  showChannels();
  showInstrument();
  drawRoll();
}

// A new build to the worklet: straight there near the song's start (it
// moves the build on itself), else through the catch-up worker, which gets
// it to the place heard many times faster.
let jobs = 0;
let sentAt = 0;
let lastTakeOverMs = null;
let heardFrom = null;  // the block the last take-over was heard from
function send(result) {
  if (!node) return;
  sentAt = performance.now();
  lastTakeOverMs = null;
  if (seeking === jobs && seeking !== 0) {
    // A jump is on its way: the new build makes it instead.
    seeking = ++jobs;
    pendingJob = jobs;
    catchUp.postMessage({ type: 'job', id: jobs, song: result.song, samples: result.samples,
                          heard: heardChannels(), block: seekBlock, at: Date.now(), playing: false });
    return;
  }
  // First the engine heard is asked to take the new build in its place at
  // once, which it does when the build sounds the same up to where it is
  // (an edit ahead of the place heard); when it cannot, the build is moved
  // on to the place heard.
  swapping = { id: ++swaps, result };
  node.port.postMessage({ type: 'swap', id: swaps, song: result.song, samples: result.samples });
}

let swaps = 0;
let swapping = null;  // { id, result } of the last swap asked for
let pendingJob = 0;   // the catch-up job whose state has not come yet

function swapped(message) {
  if (!swapping || message.id !== swapping.id) return;
  const { result } = swapping;
  swapping = null;
  if (message.ok) {
    // A build on its way for an earlier version is no longer wanted (a jump
    // on its way carries the new build already).
    if (pendingJob && pendingJob !== seeking) {
      jobs++;
      pendingJob = 0;
    }
    return;
  }
  moveOn(result);
}

// The new build to the place heard: in the worklet near the start, else
// through the catch-up worker.
function moveOn(result) {
  const block = currentBlock();
  if (!playing || block < 512 || !catchUp) {
    node.port.postMessage({ type: 'song', song: result.song, samples: result.samples });
    return;
  }
  pendingJob = ++jobs;
  catchUp.postMessage({ type: 'job', id: jobs, song: result.song, samples: result.samples,
                        heard: heardChannels(), block, at: Date.now(), playing });
}

// The catch-up worker keeps states of the song heard on its way to the end,
// so that the next build starts from the nearest one (not while it moves a
// build on for the page).
function prepareCatchUp() {
  if (!catchUp || !lastGood || pendingJob) return;
  catchUp.postMessage({ type: 'prepare', id: ++jobs, song: lastGood.song, samples: lastGood.samples,
                        heard: heardChannels() });
}

let catchUp = null;
function startCatchUp(wasm) {
  catchUp = new Worker('kettle-catchup-worker.js', { type: 'module' });
  catchUp.postMessage({ type: 'module', wasm });
  catchUp.onmessage = (event) => {
    const message = event.data;
    if (message.id !== jobs) return;  // a newer build is on its way
    pendingJob = 0;
    const jump = message.id === seeking;
    if (jump) seeking = 0;
    if (message.type === 'error') {
      showStatus(message.message);
      return;
    }
    node.port.postMessage({ type: 'state', state: message.state, song: message.song, samples: message.samples,
                            seek: jump }, [message.state.memory]);
  };
}

function scheduleBuild() {
  clearTimeout(buildTimer);
  buildTimer = setTimeout(rebuild, 250);
}

// Transport -----------------------------------------------------------------

function showStatus(text) {
  $('status').textContent = text;
}

function barTicks() {
  return lastGood ? lastGood.facts.barTicks : [0];
}

// "bar:beat" of a block, through the bar starts of the song's tempo map.
function barAndBeat(block) {
  const tick = block * ticksPerBlock;
  const bars = barTicks();
  let bar = 0;
  while (bar + 1 < bars.length && bars[bar + 1] <= tick) bar++;
  const start = bars[bar];
  const end = bar + 1 < bars.length ? bars[bar + 1] : start + (bars.length > 1 ? bars[1] - bars[0] : 1);
  const beatsPerBar = lastGood ? lastGood.facts.beatsPerBar : 4;
  const beat = Math.min(beatsPerBar, Math.floor(((tick - start) / Math.max(1, end - start)) * beatsPerBar) + 1);
  return `${bar + 1}:${beat}`;
}

function blockOfBar(bar) {
  const bars = barTicks();
  const index = Math.max(0, Math.min(bars.length - 1, bar - 1));
  return Math.floor(bars[index] / ticksPerBlock);
}

function clock(block) {
  const seconds = Math.floor((block * blockFrames) / sampleRate);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

// The block heard now: the last report moved on by the time since.
function currentBlock() {
  if (!playing || !context) return position.block;
  return position.block + Math.floor(((context.currentTime - position.at) * sampleRate) / blockFrames);
}

function heardChannels() {
  let mask = 0;
  for (let channel = 0; channel < channelCount; channel++) {
    const heard = (solo.size === 0 || solo.has(channel)) && !mute.has(channel);
    if (heard) mask |= 1 << channel;
  }
  return mask >>> 0;
}

async function startAudio() {
  const wasm = await wasmBytes;
  context = new AudioContext({ sampleRate });
  await context.audioWorklet.addModule('kettle-studio-worklet.js');
  node = new AudioWorkletNode(context, 'kettle-studio', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2], processorOptions: { wasm },
  });
  node.port.onmessage = (event) => receive(event.data);
  node.connect(context.destination);
  startCatchUp(wasm);
  levelMeter = new LevelMeter(context, node, $('meter'));
  if (lastGood) node.port.postMessage({ type: 'song', song: lastGood.song, samples: lastGood.samples });
  node.port.postMessage({ type: 'heard', channels: heardChannels() });
  sendLoop();
  requestAnimationFrame(animate);
}

function receive(message) {
  switch (message.type) {
    case 'took-over':
      heardFrom = message.block;
      if (sentAt) lastTakeOverMs = performance.now() - sentAt;
      sentAt = 0;
      position = { block: message.block, at: context.currentTime };
      prepareCatchUp();
      break;
    case 'swapped':
      swapped(message);
      break;
    case 'position':
      position = { block: message.block, at: context.currentTime };
      if (message.loudness) showLoudness(message.loudness);
      if (message.peaks) showPeaks(message.peaks);
      break;
    case 'error':
      showStatus(message.message);
      break;
  }
}

// Each channel's meter: its peak since the last report, in a bar scaled in
// dB from -60 to 0 (the channel's part before the mix).
let channelPeaks = new Array(16).fill(0);
function showPeaks(peaks) {
  channelPeaks = peaks;
  for (const bar of document.querySelectorAll('#channels .level')) {
    const peak = peaks[Number(bar.dataset.channel)] || 0;
    const db = peak > 0 ? 20 * Math.log10(peak) : -Infinity;
    bar.style.width = `${Math.max(0, Math.min(1, (db + 60) / 60)) * 100}%`;
    bar.classList.toggle('over', peak >= 1);
  }
}

function showLoudness({ integrated, truePeak, clamped }) {
  const figure = (value) => (Number.isFinite(value) ? value.toFixed(1) : '–');
  $('loudness').textContent = `${figure(integrated)} LUFS · ${figure(truePeak)} dBTP · ${clamped} clamped`;
}

async function togglePlay() {
  $('play').disabled = true;
  try {
    if (!context) await startAudio();
    if (context.state !== 'running') await context.resume();
    playing = !playing;
    position = { block: position.block, at: context.currentTime };
    node.port.postMessage({ type: playing ? 'play' : 'pause' });
    if (playing) prepareCatchUp();
    $('play').textContent = playing ? 'Pause' : 'Play';
  } catch (error) {
    showStatus(`cannot play: ${error.message}`);
  } finally {
    $('play').disabled = false;
  }
}

// A jump: far into the song, the catch-up worker gets the song there.
function seek(block) {
  position = { block, at: context ? context.currentTime : 0 };
  if (node && catchUp && lastGood && block >= 512) {
    seeking = ++jobs;
    pendingJob = jobs;
    seekBlock = block;
    catchUp.postMessage({ type: 'job', id: jobs, song: lastGood.song, samples: lastGood.samples,
                          heard: heardChannels(), block, at: Date.now(), playing: false });
  } else if (node) {
    node.port.postMessage({ type: 'seek', block });
  }
  drawRoll();
}
let seeking = 0;  // the job of the last jump
let seekBlock = 0;

function sendLoop() {
  if (!node) return;
  const from = Number($('loop-from').value);
  const to = Number($('loop-to').value);
  if ($('loop').checked && to > from) {
    node.port.postMessage({ type: 'loop', from: blockOfBar(from), to: blockOfBar(to) });
  } else {
    node.port.postMessage({ type: 'loop', from: null });
  }
}

// Channels: solo and mute ------------------------------------------------------

function channelNames() {
  const names = new Map();
  if (!lastGood) return names;
  for (const [name, channel] of Object.entries(lastGood.facts.instruments)) names.set(channel, name);
  for (const track of lastGood.tracks) if (!names.has(track.channel)) names.set(track.channel, '');
  return names;
}

function showChannels() {
  const table = $('channels');
  table.textContent = '';
  const names = channelNames();
  for (const channel of [...names.keys()].sort((a, b) => a - b)) {
    const row = table.insertRow();
    row.dataset.channel = channel;
    const swatch = row.insertCell();
    swatch.textContent = '■';
    swatch.style.color = palette[channel];
    row.insertCell().textContent = `${channel} ${names.get(channel)}`;
    const meterCell = row.insertCell();
    meterCell.className = 'meter';
    const level = document.createElement('div');
    level.className = 'level';
    level.dataset.channel = channel;
    meterCell.append(level);
    for (const [label, set] of [['S', solo], ['M', mute]]) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = label;
      button.className = `${label === 'S' ? 'solo' : 'mute'}${set.has(channel) ? ' on' : ''}`;
      button.addEventListener('click', () => {
        if (set.has(channel)) set.delete(channel); else set.add(channel);
        button.classList.toggle('on', set.has(channel));
        if (node) node.port.postMessage({ type: 'heard', channels: heardChannels() });
        prepareCatchUp();
      });
      row.insertCell().append(button);
    }
  }
}

// The instrument under the cursor ----------------------------------------------

// The [[instrument]] table the cursor is in (through its subtables) and the
// subtable's name, read from the text: { channel, name, group } or null.
function instrumentAt(line) {
  let group = '';
  for (let at = line; at >= 1; at--) {
    const text = editor.lineText(at).trim();
    const sub = /^\[instrument\.(\w+)\]/.exec(text);
    if (sub && group === '' && at !== 0) group = sub[1];
    if (/^\[\[instrument\]\]/.test(text)) {
      let channel = null;
      let name = '';
      for (let below = at + 1; ; below++) {
        const row = editor.lineText(below);
        if (below > at + 200 || /^\s*\[\[/.test(row) || (below > line && /^\s*\[[^\[]/.test(row) && !/^\s*\[instrument\./.test(row))) break;
        const channelMatch = /^\s*channel\s*=\s*(\d+)/.exec(row);
        if (channelMatch && channel === null) channel = Number(channelMatch[1]);
        const nameMatch = /^\s*name\s*=\s*"([^"]*)"/.exec(row);
        if (nameMatch && !name) name = nameMatch[1];
        if (below >= editor.view.state.doc.lines) break;
      }
      if (channel === null && name && lastGood) channel = lastGood.facts.instruments[name] ?? null;
      return channel === null ? null : { channel, name, group };
    }
    if (/^\s*\[\[|^\s*\[[^i]/.test(text) && at !== line) return null;
  }
  return null;
}

// A plain number on the cursor's line: "key = 0.55", with where the number
// stands in the text.
function numberAt(line) {
  const text = editor.lineText(line);
  const match = /^(\s*)([A-Za-z][A-Za-z0-9_]*)(\s*=\s*)(-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?)(?=\s*(#|$))/.exec(text);
  if (!match) return null;
  const start = match[1].length + match[2].length + match[3].length;
  return { key: match[2], value: Number(match[4]), from: editor.lineStartOffset(line) + start,
           to: editor.lineStartOffset(line) + start + match[4].length };
}

function showInstrument() {
  if (!editor || !lastGood) return;
  const { line } = editor.cursor();
  const found = instrumentAt(line);
  const table = $('meanings');
  const setting = $('setting');
  table.textContent = '';
  setting.textContent = '';
  $('instrument-name').textContent = found ? `${found.channel}${found.name ? ` (${found.name})` : ''}` : '';
  if (!found) return;
  const meanings = json(compilerMeanings(found.channel));
  if (!meanings) return;
  const number = numberAt(line);
  const settingName = number ? (found.group ? `${found.group}.${number.key}` : number.key) : '';
  for (const [name, meaning] of Object.entries(meanings)) {
    const row = table.insertRow();
    row.insertCell().textContent = name;
    row.insertCell().textContent = meaning;
    if (name === settingName) row.className = 'current';
  }
  if (number) showSettingControl(number, settingName, meanings[settingName]);
}

function compilerMeanings(channel) {
  return compiler._studio_meanings(channel);
}

// A slider and a box for the number under the cursor: moving either writes
// the new number over the old one in the text, which stays the one truth.
function showSettingControl(number, name, meaning) {
  const setting = $('setting');
  const label = document.createElement('span');
  label.textContent = name;
  const range = document.createElement('input');
  range.type = 'range';
  const span = Math.max(1, Math.abs(number.value) * 2);
  range.min = String(number.value < 0 ? -span : 0);
  range.max = String(span);
  range.step = '0.01';
  range.value = String(number.value);
  const box = document.createElement('input');
  box.type = 'number';
  box.step = '0.01';
  box.value = String(number.value);
  const note = document.createElement('span');
  note.textContent = meaning || '';
  let place = { from: number.from, to: number.to };
  const write = (value) => {
    if (!Number.isFinite(value)) return;
    const text = String(Math.round(value * 10000) / 10000);
    editor.replaceRange(place.from, place.to, text);
    place = { from: place.from, to: place.from + text.length };
  };
  range.addEventListener('input', () => { box.value = range.value; write(Number(range.value)); });
  box.addEventListener('change', () => { range.value = box.value; write(Number(box.value)); });
  setting.append(label, range, box, note);
}

// Piano roll --------------------------------------------------------------------

const roll = { firstTick: 0, ticks: 8 * 4 * 5733 };

function drawRoll() {
  const canvas = $('roll');
  const width = canvas.clientWidth || 800;
  if (canvas.width !== width) canvas.width = width;
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, canvas.width, canvas.height);
  if (!lastGood) return;
  const bars = barTicks();
  roll.ticks = bars.length > 8 ? bars[8] - bars[0] : Math.max(1, bars[bars.length - 1]);
  const playTick = currentBlock() * ticksPerBlock;
  if (playTick < roll.firstTick || playTick > roll.firstTick + roll.ticks * 0.75) {
    roll.firstTick = Math.max(0, playTick - roll.ticks * 0.25);
  }
  const x = (tick) => ((tick - roll.firstTick) / roll.ticks) * canvas.width;
  let low = 127;
  let high = 0;
  for (const track of lastGood.tracks) {
    for (const [, , note] of track.notes) { low = Math.min(low, note); high = Math.max(high, note); }
  }
  if (low > high) { low = 48; high = 72; }
  const laneHeight = 24;
  const noteHeight = Math.max(2, (canvas.height - laneHeight) / (high - low + 1));
  const y = (note) => (high - note) * noteHeight;
  if ($('loop').checked) {
    const from = bars[Math.min(bars.length - 1, Number($('loop-from').value) - 1)] ?? 0;
    const to = bars[Math.min(bars.length - 1, Number($('loop-to').value) - 1)] ?? 0;
    g.fillStyle = 'rgba(243, 201, 105, 0.12)';
    g.fillRect(x(from), 0, x(to) - x(from), canvas.height);
  }
  g.strokeStyle = '#2c2925';
  for (const tick of bars) {
    if (tick < roll.firstTick || tick > roll.firstTick + roll.ticks) continue;
    g.beginPath(); g.moveTo(x(tick), 0); g.lineTo(x(tick), canvas.height); g.stroke();
  }
  const heard = heardChannels();
  for (const track of lastGood.tracks) {
    g.globalAlpha = (heard >> track.channel) & 1 ? 0.9 : 0.25;
    g.fillStyle = palette[track.channel];
    for (const [start, end, note] of track.notes) {
      if (end < roll.firstTick || start > roll.firstTick + roll.ticks) continue;
      g.fillRect(x(start), y(note), Math.max(1, x(end) - x(start)), noteHeight - 1);
    }
    // Bends and controller ramps in the lane at the bottom.
    g.strokeStyle = palette[track.channel];
    const base = canvas.height - laneHeight / 2;
    for (const [points, scale] of [[track.bends.map(([tick, value]) => [tick, value / 8192]), laneHeight / 2],
                                   [track.controllers.map(([tick, , value]) => [tick, value / 127 - 0.5]), laneHeight]]) {
      if (!points.length) continue;
      g.beginPath();
      points.forEach(([tick, value], i) => {
        if (i === 0) g.moveTo(x(tick), base - value * scale); else g.lineTo(x(tick), base - value * scale);
      });
      g.stroke();
    }
  }
  g.globalAlpha = 1;
  g.fillStyle = '#ffffff';
  g.fillRect(x(playTick), 0, 2, canvas.height);
}

function tickAt(clientX) {
  const rect = $('roll').getBoundingClientRect();
  return Math.max(0, roll.firstTick + ((clientX - rect.left) / rect.width) * roll.ticks);
}

// The bar (from 1) whose start lies nearest a tick.
function nearestBar(tick) {
  const bars = barTicks();
  let best = 0;
  bars.forEach((start, i) => { if (Math.abs(start - tick) < Math.abs(bars[best] - tick)) best = i; });
  return best + 1;
}

// A click moves the play position; a drag marks a loop from bar to bar.
let dragFrom = null;
function pressRoll(event) {
  dragFrom = event.clientX;
}

function releaseRoll(event) {
  if (dragFrom === null) return;
  const from = dragFrom;
  dragFrom = null;
  if (Math.abs(event.clientX - from) < 5) {
    seek(Math.floor(tickAt(event.clientX) / ticksPerBlock));
    return;
  }
  const bars = [nearestBar(tickAt(from)), nearestBar(tickAt(event.clientX))].sort((a, b) => a - b);
  if (bars[0] === bars[1]) bars[1]++;
  $('loop-from').value = bars[0];
  $('loop-to').value = bars[1];
  $('loop').checked = true;
  sendLoop();
  drawRoll();
}

// Meter and position, each frame -----------------------------------------------

function animate() {
  levelMeter.draw();
  const block = currentBlock();
  $('bar').textContent = barAndBeat(block);
  $('clock').textContent = clock(block);
  drawRoll();
  requestAnimationFrame(animate);
}

// Files ---------------------------------------------------------------------------

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// The song from its start to its end as kettle-tool render writes a WAV
// file: 16-bit stereo PCM at 44,100 Hz in the extensible format, after a
// JUNK chunk (room for a 64-bit header) and a fact chunk with the frames.
function wavBytes(result) {
  const engine = new KettleEngine(lastGoodModule, result.song, result.samples);
  const blocks = engine.songBlocks;
  const values = blocks * blockFloats;
  const headerBytes = 112;
  const bytes = new Uint8Array(headerBytes + values * 2);
  const view = new DataView(bytes.buffer);
  const text = (at, word) => { for (let i = 0; i < 4; i++) bytes[at + i] = word.charCodeAt(i); };
  text(0, 'RIFF'); view.setUint32(4, bytes.length - 8, true); text(8, 'WAVE');
  text(12, 'JUNK'); view.setUint32(16, 24, true);
  text(44, 'fmt '); view.setUint32(48, 40, true);
  view.setUint16(52, 0xFFFE, true); view.setUint16(54, 2, true); view.setUint32(56, sampleRate, true);
  view.setUint32(60, sampleRate * 4, true); view.setUint16(64, 4, true); view.setUint16(66, 16, true);
  view.setUint16(68, 22, true); view.setUint16(70, 16, true); view.setUint32(72, 3, true);
  // The sub-format: integer PCM.
  bytes.set([0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71], 76);
  text(92, 'fact'); view.setUint32(96, 4, true); view.setUint32(100, values / 2, true);
  text(104, 'data'); view.setUint32(108, values * 2, true);
  const exports = engine.exports;
  const chunk = 256;
  const pointer = exports.kettle_alloc(chunk * blockFloats * 2);
  for (let done = 0; done < blocks; done += chunk) {
    const count = Math.min(chunk, blocks - done);
    exports.kettle_render_pcm16(engine.engine, pointer, count);
    bytes.set(new Uint8Array(exports.memory.buffer, pointer, count * blockFloats * 2), headerBytes + done * blockFloats * 2);
  }
  exports.kettle_free(pointer);
  engine.destroy();
  return bytes;
}

async function openFiles(files) {
  const list = [...files];
  const source = list.find((file) => file.name.endsWith('.toml'));
  for (const file of list) {
    if (file === source) continue;
    const bytes = new Uint8Array(await file.arrayBuffer());
    // A sample file is found beside the source or in its samples folder.
    compiler.FS.writeFile(`/song/${file.name}`, bytes);
    compiler.FS.writeFile(`/song/samples/${file.name}`, bytes);
  }
  if (source) {
    songFileName = source.name;
    editor.setText(await source.text());
  }
  rebuild();
}

async function startFrom(template) {
  let text;
  if (template === 'builtin') {
    text = await (await fetch('song/song.toml')).text();
  } else {
    // As kettle-tool new writes it for a song named "My song".
    text = new TextDecoder().decode(compiler.FS.readFile(`/library/templates/${template}.toml`))
      .replaceAll('{{title}}', 'My song');
  }
  songFileName = 'song.toml';
  editor.setText(text);
  rebuild();
}

// The song built last as kettle-tool export-midi writes it (exact: as
// export-midi --exact); throws with the reason when it cannot be.
function midiBytes(exact) {
  // The module's last build is the song last built: rebuild it if a build
  // that failed came after.
  compile(lastGoodText);
  const size = compiler._studio_export_midi(exact ? 1 : 0);
  if (size < 0) throw new Error(compiler.UTF8ToString(compiler._studio_midi_problem()));
  return compiler.HEAPU8.slice(compiler._studio_midi(), compiler._studio_midi() + size);
}

// A MIDI file brought into the song in the editor, as kettle-tool
// import-midi FILE --into SOURCE [--only …] [--at BAR] does; the text comes
// back in place of the editor's (one change, so one undo takes it back).
function importMidi(name, bytes, only = '', at = 1) {
  const midiPath = `/song/${name}`;
  compiler.FS.writeFile(midiPath, bytes);
  compiler.FS.writeFile(songPath, editor.getText());
  const ok = compiler.ccall('studio_import_midi', 'number', ['string', 'string', 'string', 'number', 'string'],
                            [midiPath, songPath, only, at, '']) === 1;
  const text = compiler.UTF8ToString(compiler._studio_import_text());
  const messages = json(compiler._studio_import_messages());
  if (!ok) throw new Error(text);
  editor.setText(text);
  rebuild();
  if (messages.length) showStatus(messages.join(' · '));
  return text;
}

// The programs export-player makes, for the targets whose exportable player
// the site holds: [{name, fileName}].
let programTargets = [];
async function findProgramTargets() {
  const all = json(compiler._studio_player_targets());
  const found = await Promise.all(all.map(async (target) => {
    const response = await fetch(`players/${target.name}/${target.fileName}`, { method: 'HEAD' }).catch(() => null);
    return response && response.ok ? target : null;
  }));
  return found.filter(Boolean);
}

// The window title a program gets unless one is typed, as export-player
// --song chooses it for a source of that file name.
// The module's last build must be the song last built.
function defaultCaption() {
  return compiler.ccall('studio_default_caption', 'string', ['string'], [`/song/${songFileName}`]);
}

// The song built last made into a program of its own for a target, as
// kettle-tool export-player --target TARGET --song SOURCE [--caption TEXT]
// writes it, from the same exportable player. Throws with the reason when it
// cannot be made.
async function programBytes(targetName, caption) {
  const target = programTargets.find((known) => known.name === targetName);
  if (!target) throw new Error(`no ${targetName} player is on this site`);
  const response = await fetch(`players/${target.name}/${target.fileName}`);
  if (!response.ok) throw new Error(`players/${target.name}/${target.fileName}: ${response.status} ${response.statusText}`);
  const playerPath = `/players/${target.name}/${target.fileName}`;
  compiler.FS.mkdirTree(`/players/${target.name}`);
  compiler.FS.writeFile(playerPath, new Uint8Array(await response.arrayBuffer()));
  compile(lastGoodText);
  const title = caption || defaultCaption();
  const size = compiler.ccall('studio_export_player', 'number', ['string', 'string'], [playerPath, title]);
  compiler.FS.unlink(playerPath);
  if (size < 0) throw new Error(compiler.UTF8ToString(compiler._studio_program_problem()));
  const bytes = compiler.HEAPU8.slice(compiler._studio_program(), compiler._studio_program() + size);
  return { bytes, caption: title, sizes: compiler.UTF8ToString(compiler._studio_exported_size()) };
}

async function exportProgram() {
  if (!lastGood) return;
  const targetName = $('program-target').value;
  showStatus(`packing the song for ${targetName}…`);
  // Let the status show before the packing holds this thread.
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  try {
    const { bytes, caption, sizes } = await programBytes(targetName, $('program-caption').value);
    const base = songFileName.replace(/\.toml$/, '') || 'song';
    const windows = targetName.startsWith('windows');
    download(bytes, `${base}-${targetName}${windows ? '.exe' : ''}`, 'application/octet-stream');
    showStatus(`${bytes.length} bytes for ${targetName}, "${caption}" (${sizes.replace(/^in an exported program: /, 'the song ')})` +
               (windows ? '' : ' · make it runnable with chmod +x'));
  } catch (error) {
    showStatus(`program: ${error.message}`);
  }
}

// The listening page's address with the song built last carried in it.
async function share() {
  if (!lastGood) return null;
  const title = lastGood.facts.caption || lastGood.facts.title;
  const link = await songLink(location.href, lastGood.song, lastGood.samples, title);
  if (!link) {
    showStatus(`the song is too large to carry in an address (more than ${maxPackedLength} characters packed): ` +
               'put its images on a server and share index.html?song=URL&samples=URL');
    return null;
  }
  $('link').value = link;
  $('link').select();
  return link;
}

// Start ---------------------------------------------------------------------------

async function start() {
  const [module, engineModule, builtIn] = await Promise.all([
    loadCompiler(), wasmModule, fetch('song/song.toml').then((response) => response.text()),
  ]);
  compiler = module;
  lastGoodModule = engineModule;
  const saved = localStorage.getItem(storageKey);
  editor = createEditor({
    parent: $('source'),
    doc: saved ?? builtIn,
    onChange: scheduleBuild,
    onCursor: () => showInstrument(),
  });
  rebuild();
  $('play').disabled = false;
  $('play').addEventListener('click', togglePlay);
  for (const id of ['loop', 'loop-from', 'loop-to']) $(id).addEventListener('change', sendLoop);
  $('roll').addEventListener('mousedown', pressRoll);
  window.addEventListener('mouseup', releaseRoll);
  $('template').addEventListener('change', (event) => {
    if (event.target.value) startFrom(event.target.value);
    event.target.value = '';
  });
  $('open').addEventListener('change', (event) => openFiles(event.target.files));
  $('save').addEventListener('click', () => download(editor.getText(), songFileName, 'application/toml'));
  $('export-wav').addEventListener('click', () => lastGood && download(wavBytes(lastGood), 'song.wav', 'audio/wav'));
  $('export-song').addEventListener('click', () => lastGood && download(lastGood.song, 'song.song', 'application/octet-stream'));
  $('export-samples').addEventListener('click', () => lastGood && download(lastGood.samples, 'song.samples', 'application/octet-stream'));
  $('share').addEventListener('click', share);
  programTargets = await findProgramTargets();
  for (const target of programTargets) $('program-target').append(new Option(target.name, target.name));
  $('export-program').disabled = programTargets.length === 0;
  $('export-program').title = programTargets.length ? '' : 'this site holds no exportable player';
  $('export-program').addEventListener('click', exportProgram);
  $('import').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    if (!file) return;
    try {
      importMidi(file.name, new Uint8Array(await file.arrayBuffer()), $('import-only').value,
                 Number($('import-at').value) || 1);
    } catch (error) {
      showStatus(error.message);
    }
    event.target.value = '';
  });
  $('export-midi').addEventListener('click', () => {
    try {
      if (lastGood) download(midiBytes(false), 'song.mid', 'audio/midi');
    } catch (error) {
      showStatus(`MIDI: ${error.message}`);
    }
  });
  window.addEventListener('resize', drawRoll);
  drawRoll();
}

// For the tests ------------------------------------------------------------------

window.kettleStudio = {
  ready: start().then(() => true),
  // The images kettle-tool build writes for a source (the built-in song's
  // sample files beside it); the song built becomes the last song built.
  async build(text) {
    await this.ready;
    const result = compile(text);
    if (!result.ok) {
      const first = result.diagnostics.find((found) => found.severity === 'error');
      const error = new Error(first ? first.message : 'the source does not build');
      error.line = first ? first.line : 0;
      error.column = first ? first.column : 0;
      throw error;
    }
    take(result);
    return { song: result.song.slice().buffer, samples: result.samples.slice().buffer };
  },
  // The last song built, from its start, as kettle-tool render --format f32
  // writes it: interleaved floats, 256 a block.
  async renderOffline(blocks) {
    await this.ready;
    const engine = new KettleEngine(lastGoodModule, lastGood.song, lastGood.samples);
    const out = new Float32Array(blocks * blockFloats);
    for (let b = 0; b < blocks; b++) out.set(engine.render(), b * blockFloats);
    engine.destroy();
    return out.buffer;
  },
  wav() { return wavBytes(lastGood).buffer; },
  link: () => share(),
  async importMidi(name, bytes, only, at) {
    await this.ready;
    return importMidi(name, new Uint8Array(bytes), only, at);
  },
  midi: (exact) => midiBytes(exact).buffer,
  // The last song built as a program for a target (export-player's bytes),
  // with the caption given or the one export-player chooses.
  async program(target, caption = '') {
    await this.ready;
    return (await programBytes(target, caption)).bytes.buffer;
  },
  get programTargets() { return programTargets.map((target) => target.name); },
  // A file beside the source, such as a sample file it names.
  async putFile(name, bytes) {
    await this.ready;
    compiler.FS.writeFile(`/song/${name}`, new Uint8Array(bytes));
  },
  get editor() { return editor; },
  get builds() { return builds; },
  get buildPending() { return buildTimer !== 0; },
  // How long the last build sent while playing took to be heard, in ms.
  get lastTakeOverMs() { return lastTakeOverMs; },
  get heardFrom() { return heardFrom; },
  get channelPeaks() { return channelPeaks; },
  get heardChannels() { return heardChannels(); },
  get position() { return currentBlock(); },
  get loop() { return $('loop').checked ? [Number($('loop-from').value), Number($('loop-to').value)] : null; },
  barStartBlock: (bar) => blockOfBar(bar),
  seek: (block) => seek(block),
  play: () => (playing ? undefined : togglePlay()),
};
