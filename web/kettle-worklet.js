// The audio thread's side of the page: an AudioWorkletProcessor that owns one
// engine and renders one engine block (128 frames, the render quantum) per
// process() call into its two output channels, as the master block's floats.
//
// processorOptions: { wasm: the bytes of kettle.wasm, playing: start at once,
//                     stopAtEnd: false to render on past the song's end, as
//                     kettle-tool render --blocks does (default true),
//                     song, samples: the images to start with (default: the
//                     song built in) }.
// Messages in:  { type: 'play' | 'pause' | 'restart' }
//               { type: 'song', song: Uint8Array, samples: Uint8Array | null }
//               (a null song is the song built in)
// Messages out: { type: 'loaded' }, { type: 'error', message },
//               { type: 'position', block }, { type: 'ended', block }

import { KettleEngine, blockFrames } from './kettle-engine.js';

// Position reports every this many blocks (about a tenth of a second).
const positionEvery = 32;

class KettleProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasm, playing, stopAtEnd = true, song = null, samples = null } = options.processorOptions;
    this.module = new WebAssembly.Module(wasm);
    this.playing = Boolean(playing);
    this.stopAtEnd = stopAtEnd;
    this.engine = null;
    this.port.onmessage = (event) => this.receive(event.data);
    this.load(song, samples);
  }

  // Replaces the engine. Each engine has an instance of the module to itself,
  // so the old song plays on, untouched, when the new one is invalid.
  load(song, samples) {
    let engine;
    try {
      engine = new KettleEngine(this.module, song, samples);
    } catch (error) {
      this.port.postMessage({ type: 'error', message: error.message });
      return;
    }
    if (this.engine) this.engine.destroy();
    this.engine = engine;
    this.song = song;
    this.samples = samples;
    this.ended = false;
    this.port.postMessage({ type: 'loaded' });
  }

  receive(message) {
    switch (message.type) {
      case 'play':
        if (this.ended) this.load(this.song, this.samples);
        this.playing = true;
        break;
      case 'pause':
        this.playing = false;
        break;
      case 'restart':
        this.load(this.song, this.samples);
        break;
      case 'song':
        this.load(message.song, message.samples);
        break;
    }
  }

  process(inputs, outputs) {
    const engine = this.engine;
    // The outputs arrive silent; a paused or finished song leaves them so.
    if (!engine || !this.playing || this.ended) return true;
    const block = engine.render();
    const left = outputs[0][0];
    const right = outputs[0][1];
    for (let i = 0; i < blockFrames; i++) {
      left[i] = block[2 * i];
      right[i] = block[2 * i + 1];
    }
    const done = engine.renderedBlocks;
    if (this.stopAtEnd && engine.ended) {
      this.ended = true;
      this.port.postMessage({ type: 'ended', block: done });
    } else if (done % positionEvery === 0) {
      this.port.postMessage({ type: 'position', block: done });
    }
    return true;
  }
}

registerProcessor('kettle', KettleProcessor);
