// The engine in WebAssembly (kettle.wasm) behind a small class: one song,
// rendered one block of 128 stereo frames at a time. Used by the worklet and
// by the Node test; it needs nothing but the WebAssembly object.

export const blockFrames = 128;
export const blockFloats = 2 * blockFrames;
export const sampleRate = 44100;

// An instance of kettle.wasm, ready for engines: its exports.
export function instantiateKettle(module) {
  const instance = new WebAssembly.Instance(module, {
    env: { emscripten_notify_memory_growth: () => {} },
    wasi_snapshot_preview1: {
      proc_exit: (code) => { throw new Error(`kettle: the engine stopped (code ${code})`); },
    },
  });
  instance.exports._initialize();
  return instance.exports;
}

export class KettleEngine {
  // module: a compiled WebAssembly.Module of kettle.wasm, or the exports of
  // an instance from instantiateKettle, which any number of engines may
  // share (each engine keeps its own state). song and samples: Uint8Arrays
  // of a song image and a sample image, or a null song for the song built
  // in. Throws an Error naming the byte when an image is invalid.
  constructor(module, song = null, samples = null) {
    this.exports = module instanceof WebAssembly.Module ? instantiateKettle(module) : module;
    if (song && !this.exports.kettle_check_sizes(song.length, samples ? samples.length : 0)) {
      throw new Error(this.lastError());
    }
    const songPointer = this.copyIn(song);
    const samplePointer = this.copyIn(samples);
    this.engine = this.exports.kettle_create(songPointer, song ? song.length : 0,
                                             samplePointer, samples ? samples.length : 0);
    this.exports.kettle_free(songPointer);
    this.exports.kettle_free(samplePointer);
    if (this.engine === 0) throw new Error(this.lastError());
    this.renderedBlocks = 0;
  }

  // The song's length in blocks, as kettle-tool render plays it by default:
  // until its sound has died away after its last event. Finding it renders
  // the whole song once, beside this engine.
  get songBlocks() {
    if (this.measuredBlocks === undefined) {
      this.measuredBlocks = this.exports.kettle_song_blocks(this.engine);
      if (this.measuredBlocks < 0) throw new Error('kettle: not enough memory for the song');
    }
    return this.measuredBlocks;
  }

  // True once the blocks rendered have reached the song's end.
  get ended() {
    return this.exports.kettle_ended(this.engine) !== 0;
  }

  // Why the engine refused the last song, from kettle_error.
  lastError() {
    const bytes = new Uint8Array(this.exports.memory.buffer);
    const at = this.exports.kettle_error();
    let end = at;
    while (bytes[end] !== 0) end++;
    return new TextDecoder().decode(bytes.subarray(at, end));
  }

  copyIn(bytes) {
    if (!bytes) return 0;
    const pointer = this.exports.kettle_alloc(bytes.length);
    if (pointer === 0) throw new Error('kettle: not enough memory for the song');
    new Uint8Array(this.exports.memory.buffer, pointer, bytes.length).set(bytes);
    return pointer;
  }

  // Renders the next block: a Float32Array view of 256 interleaved floats
  // (left, right), valid until the next call. The engine renders into the
  // same place every time and memory grows only while an engine is built,
  // so the view is made once and the audio thread allocates nothing here.
  render() {
    const pointer = this.exports.kettle_render(this.engine);
    this.renderedBlocks++;
    if (!this.block || this.block.buffer !== this.exports.memory.buffer || this.block.byteOffset !== pointer) {
      this.block = new Float32Array(this.exports.memory.buffer, pointer, blockFloats);
    }
    return this.block;
  }

  // Renders the next blocks without handing them out: how an engine gets
  // to a place in the song (the engine has no other way to move on).
  skip(blocks) {
    for (let i = 0; i < blocks; i++) this.exports.kettle_render(this.engine);
    this.renderedBlocks += blocks;
  }

  // Each channel's peak in the block last rendered (16 floats, 0..15).
  channelPeaks(out) {
    if (!this.peaksPointer) this.peaksPointer = this.exports.kettle_alloc(16 * 4);
    this.exports.kettle_channel_peaks(this.engine, this.peaksPointer);
    out.set(new Float32Array(this.exports.memory.buffer, this.peaksPointer, 16));
    return out;
  }

  // Which channels reach the mix from the next block on: bit N for channel N.
  setHeardChannels(mask) {
    this.exports.kettle_set_heard_channels(this.engine, mask >>> 0);
  }

  // The first block at which another build of the song may sound different
  // from this engine's (Infinity when they play alike all through).
  firstDifference(song, samples) {
    const block = this.withImages(song, samples, (s, n, m, k) => this.exports.kettle_first_difference(this.engine, s, n, m, k));
    if (block < 0) throw new Error(this.lastError());
    return block === 0x7FFFFFFF ? Infinity : block;
  }

  // Puts another build of the song in place of this engine's, where the two
  // sound alike up to the block the engine is at: the engine then goes on
  // exactly as an engine of the new build would. False, with the engine
  // untouched, when they differ before it.
  replaceSong(song, samples) {
    return this.withImages(song, samples, (s, n, m, k) => this.exports.kettle_replace_song(this.engine, s, n, m, k)) === 1;
  }

  withImages(song, samples, call) {
    const songPointer = this.copyIn(song);
    const samplePointer = this.copyIn(samples);
    try {
      return call(songPointer, song.length, samplePointer, samples ? samples.length : 0);
    } finally {
      this.exports.kettle_free(songPointer);
      this.exports.kettle_free(samplePointer);
    }
  }

  // The state as state() gives it, without the memory's zeros at its end
  // (an instance's memory is zero where the engine has not written):
  // a third of the size for a song like the built-in one, for keeping many.
  compactState() {
    const memory = this.exports.memory.buffer;
    const words = new Uint32Array(memory);
    let end = words.length;
    while (end > 0 && words[end - 1] === 0) end--;
    return { memory: memory.slice(0, end * 4), byteLength: memory.byteLength, engine: this.engine,
             renderedBlocks: this.renderedBlocks };
  }

  // The whole state of the engine: its instance's memory (a copy), where
  // the engine lies in it and how far it has rendered. An instance holds
  // nothing else between calls, so another instance of the same module
  // given this memory renders on exactly as this one would.
  state() {
    return { memory: this.exports.memory.buffer.slice(0), engine: this.engine, renderedBlocks: this.renderedBlocks };
  }

  // An engine that goes on from a state() or compactState(), in an
  // instance of its own.
  static fromState(module, state) {
    const exports = instantiateKettle(module);
    const pages = ((state.byteLength ?? state.memory.byteLength) - exports.memory.buffer.byteLength) / 65536;
    if (pages > 0) exports.memory.grow(pages);
    const memory = new Uint8Array(exports.memory.buffer);
    memory.set(new Uint8Array(state.memory));
    // A compact state leaves out zeros: the new instance may hold other bytes there.
    memory.fill(0, state.memory.byteLength);
    const engine = Object.create(KettleEngine.prototype);
    engine.exports = exports;
    engine.engine = state.engine;
    engine.renderedBlocks = state.renderedBlocks;
    return engine;
  }

  destroy() {
    if (this.peaksPointer) this.exports.kettle_free(this.peaksPointer);
    this.peaksPointer = 0;
    if (this.engine) this.exports.kettle_destroy(this.engine);
    this.engine = 0;
  }
}
