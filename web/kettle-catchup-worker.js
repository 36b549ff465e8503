// Moves a new build of the song on to where it is being heard, at full
// speed on a thread of its own, and hands its state to the studio's worklet,
// which takes it over at that block (kettle-studio-worklet.js, 'state').
// Without this the worklet moves the new build on itself, a few blocks each
// render quantum, many times slower.
//
// Messages in:  { type: 'module', wasm }  the bytes of kettle.wasm, once
//               { type: 'job', id, song, samples, heard, block, at, playing }
//                 a build to move on to block, which the song is heard at
//                 at the time `at` (Date.now()) and, when playing, moves on
//                 from in real time; a newer job replaces an older one
// Messages out: { type: 'state', id, state, song, samples }
//               { type: 'error', id, message }

import { KettleEngine, blockFrames, sampleRate } from './kettle-engine.js';

const blocksPerSecond = sampleRate / blockFrames;
// Blocks the state lands ahead of the estimated place, for the time it
// takes to reach the worklet; the worklet waits for its engine to get there.
const leadBlocks = 64;
const chunkBlocks = 256;

let module = null;
let latest = 0;

function target(job) {
  return job.playing ? Math.ceil(job.block + ((Date.now() - job.at) / 1000) * blocksPerSecond) + leadBlocks : job.block;
}

async function run(job) {
  let engine;
  try {
    engine = new KettleEngine(module, job.song, job.samples);
    engine.setHeardChannels(job.heard);
    for (;;) {
      const wanted = target(job);
      if (engine.renderedBlocks >= wanted) break;
      engine.skip(Math.min(chunkBlocks, wanted - engine.renderedBlocks));
      // Let a newer job in (through a message: timers may be slowed down
      // in a page that is not in view).
      await new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = resolve;
        channel.port2.postMessage(0);
      });
      if (job.id !== latest) return;
    }
    const state = engine.state();
    postMessage({ type: 'state', id: job.id, state, song: job.song, samples: job.samples }, [state.memory]);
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
  } else if (message.type === 'job') {
    latest = message.id;
    run(message);
  }
};
