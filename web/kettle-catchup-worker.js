// Moves a new build of the song on to where it is being heard, at full
// speed on a thread of its own, and hands its state to the studio's worklet,
// which takes it over at that block (kettle-studio-worklet.js, 'state').
// Without this the worklet moves the new build on itself, a few blocks each
// render quantum, many times slower.
//
// It starts from the latest state it keeps (snapshots of the engine taken
// every few seconds of song on its way) at which the new build still sounds
// as the song of that state: a build that changes bar 40 starts from a state
// before bar 40, not from the song's start, and takes that state's place
// exactly (kettle_replace_song). Between jobs it renders the song heard on to
// its end, so that there are states to start from wherever the next edit is.
//
// Messages in:  { type: 'module', wasm }  the bytes of kettle.wasm, once
//               { type: 'job', id, song, samples, heard, block, at, playing }
//                 a build to move on to block, which the song is heard at
//                 at the time `at` (Date.now()) and, when playing, moves on
//                 from in real time; a newer job replaces an older one
//               { type: 'prepare', id, song, samples, heard }
//                 the build now heard, to keep states of to its end (no
//                 state is sent back); a job or another prepare replaces it
// Messages out: { type: 'state', id, state, song, samples, from }
//                 from: the block the build was moved on from (0: the start)
//               { type: 'error', id, message }

import { KettleEngine, blockFrames, sampleRate } from './kettle-engine.js';

const blocksPerSecond = sampleRate / blockFrames;
// Blocks the state lands ahead of the estimated place, for the time it
// takes to reach the worklet; the worklet waits for its engine to get there.
const leadBlocks = 64;
const chunkBlocks = 256;
// States are kept this many blocks apart at first (about 6 s of song); when
// there are more than maxSnapshots, every other one goes and the distance
// doubles.
const firstSpacing = 2048;
const maxSnapshots = 32;

let module = null;
let latest = 0;
// { block, state (compact), song, samples, heard }, by block; all on the way
// of one build from its start, each holding the song it was taken with,
// which sounds as that build up to the snapshot's block.
let snapshots = [];
let spacing = firstSpacing;
// The build whose snapshots reach its end already ({ song, samples, heard }).
let finished = null;

function target(job) {
  return job.playing ? Math.ceil(job.block + ((Date.now() - job.at) / 1000) * blocksPerSecond) + leadBlocks : job.block;
}

function sameBytes(a, b) {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// The latest snapshot from which the build can be moved on to block, with
// the channels heard as they are: its song must sound as the build up to
// it. The first difference is found once for each song the snapshots hold.
function startingPoint(job, block) {
  const differences = new Map();
  for (let k = snapshots.length - 1; k >= 0; k--) {
    const snapshot = snapshots[k];
    if (snapshot.heard !== job.heard || snapshot.block > block) continue;
    if (!differences.has(snapshot.song)) {
      let difference = 0;
      try {
        const probe = new KettleEngine(module, snapshot.song, snapshot.samples);
        difference = sameBytes(snapshot.song, job.song) && sameBytes(snapshot.samples, job.samples)
          ? Infinity : probe.firstDifference(job.song, job.samples);
        probe.destroy();
      } catch {
        difference = 0;
      }
      differences.set(snapshot.song, difference);
    }
    if (snapshot.block <= differences.get(snapshot.song)) return k;
  }
  return -1;
}

// An engine of the job's build at the latest snapshot that serves, or at
// the start; the snapshots after it belong to another way and go.
function startEngine(job, block) {
  const k = startingPoint(job, block);
  if (k >= 0) {
    const engine = KettleEngine.fromState(module, snapshots[k].state);
    if (engine.replaceSong(job.song, job.samples)) {
      snapshots.length = k + 1;
      finished = null;
      return engine;
    }
    engine.destroy();
  }
  snapshots = [];
  finished = null;
  spacing = firstSpacing;
  const engine = new KettleEngine(module, job.song, job.samples);
  engine.setHeardChannels(job.heard);
  return engine;
}

function keepSnapshot(engine, job) {
  const last = snapshots.length ? snapshots[snapshots.length - 1].block : 0;
  if (engine.renderedBlocks < last + spacing) return;
  snapshots.push({ block: engine.renderedBlocks, state: engine.compactState(), song: job.song, samples: job.samples,
                   heard: job.heard });
  if (snapshots.length > maxSnapshots) {
    snapshots = snapshots.filter((_, k) => k % 2 === 0);
    spacing *= 2;
  }
}

// Lets a newer message in (through a message: timers may be slowed down in a
// page that is not in view).
function yieldToMessages() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = resolve;
    channel.port2.postMessage(0);
  });
}

async function run(job) {
  if (job.type === 'prepare' && finished && finished.heard === job.heard && sameBytes(finished.song, job.song) &&
      sameBytes(finished.samples, job.samples)) {
    return;
  }
  let engine;
  try {
    engine = startEngine(job, job.type === 'job' ? target(job) : Infinity);
    const from = engine.renderedBlocks;
    for (;;) {
      const wanted = job.type === 'job' ? target(job) : Infinity;
      if (engine.renderedBlocks >= wanted || (job.type === 'prepare' && engine.ended)) break;
      // Up to the next snapshot's block at most, so that it lands there.
      const nextSnapshot = (snapshots.length ? snapshots[snapshots.length - 1].block : 0) + spacing;
      engine.skip(Math.max(1, Math.min(chunkBlocks, wanted - engine.renderedBlocks, nextSnapshot - engine.renderedBlocks)));
      keepSnapshot(engine, job);
      await yieldToMessages();
      if (job.id !== latest) return;
    }
    if (job.type === 'prepare') finished = { song: job.song, samples: job.samples, heard: job.heard };
    if (job.type === 'job') {
      const state = engine.state();
      postMessage({ type: 'state', id: job.id, state, song: job.song, samples: job.samples, from }, [state.memory]);
    }
  } catch (error) {
    postMessage({ type: 'error', id: job.id, message: error.message });
  } finally {
    if (engine) engine.destroy();
  }
}

onmessage = (event) => {
  const message = event.data;
  if (message.type === 'module') {
    module = new WebAssembly.Module(message.wasm);
  } else if (message.type === 'job' || message.type === 'prepare') {
    latest = message.id;
    run(message);
  }
};
