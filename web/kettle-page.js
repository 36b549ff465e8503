// The page: loads the module, starts the worklet on the first click (browsers
// start audio only after one), shows the time and the level, and takes a
// dropped or picked song. window.kettleTest.renderOffline serves the tests.

import { KettleEngine, blockFrames, blockFloats, sampleRate } from './kettle-engine.js';
import { unpackSong } from './kettle-link.js';
import { LevelMeter } from './kettle-meter.js';

const $ = (id) => document.getElementById(id);
const playButton = $('play');
const meter = $('meter');

const wasmBytes = fetch('kettle.wasm').then((response) => {
  if (!response.ok) throw new Error(`kettle.wasm: ${response.status} ${response.statusText}`);
  return response.arrayBuffer();
});
const wasmModule = wasmBytes.then((bytes) => WebAssembly.compile(bytes));

let context = null;
let node = null;
let levelMeter = null;
let playing = false;
let songBlocks = 0;
let song = { type: 'song', song: null, samples: null };  // what the worklet plays
let songSent = true;  // the worklet starts with the song built in

function clock(blocks) {
  const seconds = Math.floor((blocks * blockFrames) / sampleRate);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

function showStatus(text) {
  $('status').textContent = text;
}

function showPosition(block) {
  $('elapsed').textContent = clock(Math.min(block, songBlocks));
}

function setPlaying(value) {
  playing = value;
  playButton.textContent = playing ? 'Pause' : 'Play';
}

// Builds an engine on this thread to check the images and learn the song's
// length before the worklet gets them; throws with the byte that is wrong.
async function measure(songBytes, sampleBytes) {
  const engine = new KettleEngine(await wasmModule, songBytes, sampleBytes);
  const blocks = engine.songBlocks;
  engine.destroy();
  return blocks;
}

async function startAudio() {
  const wasm = await wasmBytes;
  context = new AudioContext({ sampleRate });
  await context.audioWorklet.addModule('kettle-worklet.js');
  node = new AudioWorkletNode(context, 'kettle', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    processorOptions: { wasm, playing: false },
  });
  node.port.onmessage = (event) => receive(event.data);
  node.connect(context.destination);
  levelMeter = new LevelMeter(context, node, meter);
  requestAnimationFrame(drawMeter);
}

function receive(message) {
  switch (message.type) {
    case 'position':
      showPosition(message.block);
      break;
    case 'ended':
      showPosition(message.block);
      setPlaying(false);
      break;
    case 'error':
      showStatus(message.message);
      break;
  }
}

async function togglePlay() {
  playButton.disabled = true;
  try {
    if (!context) {
      await startAudio();
      $('restart').disabled = false;
    }
    if (!songSent) {
      node.port.postMessage(song);
      songSent = true;
    }
    if (context.state !== 'running') await context.resume();
    node.port.postMessage({ type: playing ? 'pause' : 'play' });
    setPlaying(!playing);
  } catch (error) {
    showStatus(`cannot play: ${error.message}`);
  } finally {
    playButton.disabled = false;
  }
}

function drawMeter() {
  levelMeter.draw();
  requestAnimationFrame(drawMeter);
}

// A dropped or picked pair: a name ending in .samples is the sample image,
// the other file the song image.
async function takeFiles(files) {
  showStatus('');
  const list = [...files];
  const sampleFile = list.find((file) => file.name.endsWith('.samples'));
  const songFile = list.find((file) => file !== sampleFile);
  if (!songFile) {
    showStatus('give a song image too, not only a sample image');
    return;
  }
  if (songFile.name.endsWith('.toml')) {
    showStatus(`${songFile.name} is a song source; build it into images first with kettle-tool build`);
    return;
  }
  const songBytes = new Uint8Array(await songFile.arrayBuffer());
  const sampleBytes = sampleFile ? new Uint8Array(await sampleFile.arrayBuffer()) : null;
  try {
    await changeSong(songBytes, sampleBytes);
  } catch (error) {
    showStatus(`${songFile.name}: ${error.message}`);
    return;
  }
  $('song-name').textContent = sampleFile ? `${songFile.name} with ${sampleFile.name}` : songFile.name;
}

async function changeSong(songBytes, sampleBytes) {
  songBlocks = await measure(songBytes, sampleBytes);
  $('length').textContent = clock(songBlocks);
  showPosition(0);
  song = { type: 'song', song: songBytes, samples: sampleBytes };
  songSent = false;
  if (node) {
    node.port.postMessage(song);
    songSent = true;
  }
}

const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  takeFiles(event.dataTransfer.files);
});
$('files').addEventListener('change', (event) => takeFiles(event.target.files));
$('builtin').addEventListener('click', async () => {
  showStatus('');
  await changeSong(null, null);
  $('song-name').textContent = 'The built-in song';
});
playButton.addEventListener('click', togglePlay);
// The worklet builds the song afresh, so it sounds exactly as from the start.
$('restart').addEventListener('click', () => {
  node.port.postMessage({ type: 'restart' });
  showPosition(0);
});

// A song named in the address (song=URL&samples=URL) or carried in it
// (z=…, from the studio's link) plays in place of the built-in song, and
// title= names it.
async function linkedSong() {
  const parameters = new URLSearchParams(location.search);
  const title = parameters.get('title');
  if (title) {
    $('caption').textContent = title;
    document.title = title;
  }
  if (parameters.has('z')) {
    const { song: songBytes, samples } = await unpackSong(parameters.get('z'));
    await changeSong(songBytes, samples);
    $('song-name').textContent = title ? `${title}, from the address` : 'A song from the address';
    return true;
  }
  if (parameters.has('song')) {
    const fetchBytes = async (address) => {
      const response = await fetch(new URL(address, location.href));
      if (!response.ok) throw new Error(`${address}: ${response.status} ${response.statusText}`);
      return new Uint8Array(await response.arrayBuffer());
    };
    const songBytes = await fetchBytes(parameters.get('song'));
    const samples = parameters.has('samples') ? await fetchBytes(parameters.get('samples')) : null;
    await changeSong(songBytes, samples);
    $('song-name').textContent = parameters.get('song');
    return true;
  }
  return false;
}

linkedSong().then(
  async (linked) => {
    if (!linked) {
      songBlocks = await measure(null, null);
      $('length').textContent = clock(songBlocks);
    }
    playButton.disabled = false;
  },
  (error) => {
    showStatus(`cannot play the song of the address: ${error.message}`);
    measure(null, null).then((blocks) => {
      songBlocks = blocks;
      $('length').textContent = clock(blocks);
      playButton.disabled = false;
    }, (failure) => showStatus(`cannot load the engine: ${failure.message}`));
  },
);

// For the tests: the song the page plays rendered by the same worklet in an
// OfflineAudioContext, laid out as kettle-tool render --format f32 writes it
// (interleaved little-endian float32, 256 values a block).
window.kettleTest = {
  async renderOffline(blocks) {
    const wasm = await wasmBytes;
    const offline = new OfflineAudioContext({ numberOfChannels: 2, length: blocks * blockFrames, sampleRate });
    await offline.audioWorklet.addModule('kettle-worklet.js');
    const renderer = new AudioWorkletNode(offline, 'kettle', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      processorOptions: { wasm, playing: true, stopAtEnd: false, song: song.song, samples: song.samples },
    });
    renderer.connect(offline.destination);
    const buffer = await offline.startRendering();
    const left = buffer.getChannelData(0);
    const right = buffer.getChannelData(1);
    const interleaved = new Float32Array(blocks * blockFloats);
    for (let i = 0; i < left.length; i++) {
      interleaved[2 * i] = left[i];
      interleaved[2 * i + 1] = right[i];
    }
    return interleaved.buffer;
  },
};
