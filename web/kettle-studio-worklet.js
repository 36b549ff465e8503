// The studio's audio thread: an AudioWorkletProcessor that plays one engine
// and moves others on behind it, a budget of blocks each render quantum, so
// that a new build of the song, a jump or the start of a loop takes over
// exactly at its block without the sound ever stopping for it.
//
// processorOptions: { wasm: the bytes of kettle.wasm, catchUpBlocks: blocks
//                     another engine may render per quantum (default 16),
//                     and optionally what the messages below would set at
//                     once: song, samples, playing, heard, loop: {from, to} }
//                     (an OfflineAudioContext delivers no message while it
//                     renders, only while it is suspended).
// Messages in:
//   { type: 'song', song, samples }   a new build: it takes over where the
//                                      song is heard, once it has got there
//   { type: 'state', state, song, samples, seek }
//                                      a new build already moved on to a
//                                      block (kettle-catchup-worker.js): it
//                                      takes over when the song heard gets
//                                      there, or moves on to it if behind;
//                                      with seek, at once (a jump there)
//   { type: 'swap', id, song, samples }
//                                      a new build that takes the place of
//                                      the song heard at once, where that is
//                                      exact (it sounds alike up to there)
//   { type: 'seek', block }           jump to that block
//   { type: 'play' } | { type: 'pause' }
//   { type: 'heard', channels }       bit N: channel N reaches the mix
//   { type: 'loop', from, to }        play blocks from..to-1 over and over;
//                                      from null: no loop
// Messages out:
//   { type: 'position', block, playing, loudness: { integrated, truePeak,
//     clamped }, peaks }                   about ten times a second; the
//                                          loudness of what was played since
//                                          the last jump (LUFS, dBTP), and
//                                          each channel's peak since the last
//                                          report (16 floats)
//   { type: 'took-over', block, quanta }   a build or a jump is heard from
//                                          block, after waiting quanta
//   { type: 'swapped', id, ok }            whether a swap took place (if not,
//                                          the song heard plays on as it was)
//   { type: 'error', message }

import { KettleEngine, blockFrames } from './kettle-engine.js';
import { LoudnessMeter } from './kettle-loudness.js';

const positionEvery = 32;

class StudioProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasm, catchUpBlocks = 16, song, samples = null, playing = false, heard = 0xFFFF, loop = null } =
      options.processorOptions;
    this.module = new WebAssembly.Module(wasm);
    this.catchUpBlocks = catchUpBlocks;
    this.playing = playing;
    this.heard = heard;
    this.song = null;       // { song, samples } of the engine heard
    this.engine = null;     // the engine heard
    this.next = null;       // { engine, target (null: follow the one heard), quanta, song }
    this.loop = null;       // { from, to, engine: one waiting at from }
    this.meter = new LoudnessMeter();
    this.blockPeaks = new Float32Array(16);
    this.peaks = new Float32Array(16);
    this.port.onmessage = (event) => this.receive(event.data);
    if (song) this.receive({ type: 'song', song, samples });
    if (loop) this.receive({ type: 'loop', ...loop });
  }

  make(song) {
    const engine = new KettleEngine(this.module, song.song, song.samples);
    engine.setHeardChannels(this.heard);
    return engine;
  }

  receive(message) {
    try {
      switch (message.type) {
        case 'song': {
          const song = { song: message.song, samples: message.samples };
          const engine = this.make(song);
          if (this.next) this.next.engine.destroy();
          if (!this.engine) {
            this.engine = engine;
            this.song = song;
            this.next = null;
          } else {
            this.next = { engine, target: null, quanta: 0, song };
          }
          this.resetLoop();
          break;
        }
        case 'state': {
          if (!this.engine) break;
          const song = { song: message.song, samples: message.samples };
          const engine = KettleEngine.fromState(this.module, message.state);
          engine.setHeardChannels(this.heard);
          if (this.next) this.next.engine.destroy();
          this.next = { engine, target: message.seek ? engine.renderedBlocks : null, quanta: 0, song };
          this.resetLoop();
          break;
        }
        case 'swap': {
          // Not while another build or a jump is on its way: the engine
          // heard is then not the one that will be.
          let ok = false;
          try {
            ok = !this.next && this.engine !== null && this.engine.replaceSong(message.song, message.samples);
          } finally {
            // Answered whatever happens: the page waits for it.
            this.port.postMessage({ type: 'swapped', id: message.id, ok });
          }
          if (ok) {
            this.song = { song: message.song, samples: message.samples };
            this.resetLoop();
            this.port.postMessage({ type: 'took-over', block: this.engine.renderedBlocks, quanta: 0 });
          }
          break;
        }
        case 'seek': {
          if (!this.song) break;
          const song = this.next ? this.next.song : this.song;
          if (this.next) this.next.engine.destroy();
          this.next = { engine: this.make(song), target: Math.max(0, message.block | 0), quanta: 0, song };
          break;
        }
        case 'play': this.playing = true; break;
        case 'pause': this.playing = false; break;
        case 'heard':
          this.heard = message.channels >>> 0;
          for (const engine of [this.engine, this.next && this.next.engine, this.loop && this.loop.engine]) {
            if (engine) engine.setHeardChannels(this.heard);
          }
          break;
        case 'loop':
          if (this.loop && this.loop.engine) this.loop.engine.destroy();
          this.loop = message.from === null ? null : { from: message.from | 0, to: message.to | 0, engine: null };
          this.resetLoop();
          break;
      }
    } catch (error) {
      this.port.postMessage({ type: 'error', message: error.message });
    }
  }

  // A loop's waiting engine is made again for the song last sent, unless
  // it can take that song in its place where it is (an edit at or after the
  // loop's start, when the engine waits there).
  resetLoop() {
    if (!this.loop) return;
    const latest = this.next ? this.next.song : this.song;
    if (this.loop.engine && latest && this.loop.engine.replaceSong(latest.song, latest.samples)) return;
    if (this.loop.engine) this.loop.engine.destroy();
    this.loop.engine = latest ? this.make(latest) : null;
  }

  // Spends the quantum's budget moving the engines behind the one heard on.
  catchUp() {
    let budget = this.playing ? this.catchUpBlocks : this.catchUpBlocks * 8;
    const next = this.next;
    if (next) {
      next.quanta++;
      // Following the song heard: an engine behind it moves on, one ahead
      // of it (from the catch-up worker) waits for it to get there.
      const target = next.target === null ? this.engine.renderedBlocks : next.target;
      const steps = Math.min(budget, target - next.engine.renderedBlocks);
      if (steps > 0) {
        next.engine.skip(steps);
        budget -= steps;
      }
      if (next.engine.renderedBlocks === target) this.takeOver(next);
    }
    const loop = this.loop;
    if (loop && loop.engine && loop.engine.renderedBlocks < loop.from && budget > 0) {
      loop.engine.skip(Math.min(budget, loop.from - loop.engine.renderedBlocks));
    }
  }

  takeOver(next) {
    this.engine.destroy();
    this.engine = next.engine;
    this.song = next.song;
    this.next = null;
    // A jump starts the measuring again; a new build goes on where it was.
    if (next.target !== null) this.meter.reset();
    this.port.postMessage({ type: 'took-over', block: this.engine.renderedBlocks, quanta: next.quanta });
  }

  // At the loop's end, the engine waiting at its start takes over (if it is
  // not there yet, the song plays on until it is), and another starts on
  // its way there.
  wrapLoop() {
    const loop = this.loop;
    if (!loop || this.next || this.engine.renderedBlocks < loop.to) return;
    if (!loop.engine || loop.engine.renderedBlocks < loop.from) return;
    this.engine.destroy();
    this.engine = loop.engine;
    loop.engine = this.make(this.song);
    this.port.postMessage({ type: 'took-over', block: this.engine.renderedBlocks, quanta: 0 });
  }

  process(inputs, outputs) {
    if (!this.engine) return true;
    this.catchUp();
    if (!this.playing) return true;
    this.wrapLoop();
    const block = this.engine.render();
    const left = outputs[0][0];
    const right = outputs[0][1];
    for (let i = 0; i < blockFrames; i++) {
      left[i] = block[2 * i];
      right[i] = block[2 * i + 1];
    }
    this.meter.add(block);
    this.engine.channelPeaks(this.blockPeaks);
    for (let c = 0; c < 16; c++) this.peaks[c] = Math.max(this.peaks[c], this.blockPeaks[c]);
    if (this.engine.renderedBlocks % positionEvery === 0) {
      const loudness = { integrated: this.meter.integrated(), truePeak: this.meter.truePeakDb(), clamped: this.meter.clamped };
      this.port.postMessage({ type: 'position', block: this.engine.renderedBlocks, playing: true, loudness,
                              peaks: Array.from(this.peaks) });
      this.peaks.fill(0);
    }
    return true;
  }
}

registerProcessor('kettle-studio', StudioProcessor);
