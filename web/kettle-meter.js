// The pages' level meter: two bars on a canvas, left over right, the peak
// of what an audio node last played, with a short fall so that the eye can
// follow it. The canvas's data-level holds the larger of the two (the tests
// read it).

export class LevelMeter {
  constructor(context, node, canvas) {
    this.canvas = canvas;
    const splitter = context.createChannelSplitter(2);
    node.connect(splitter);
    this.analysers = [0, 1].map((channel) => {
      const analyser = context.createAnalyser();
      analyser.fftSize = 1024;
      splitter.connect(analyser, channel);
      return analyser;
    });
    this.shown = [0, 0];
    this.scratch = new Float32Array(1024);
  }

  // Draws the bars once; call it each frame.
  draw() {
    const { canvas, shown, scratch } = this;
    const g = canvas.getContext('2d');
    g.clearRect(0, 0, canvas.width, canvas.height);
    const barHeight = canvas.height / 2 - 2;
    this.analysers.forEach((analyser, channel) => {
      analyser.getFloatTimeDomainData(scratch);
      let peak = 0;
      for (const value of scratch) peak = Math.max(peak, Math.abs(value));
      shown[channel] = Math.max(peak, shown[channel] * 0.9);
      g.fillStyle = shown[channel] >= 1 ? '#e8907a' : '#f3c969';
      g.fillRect(0, 1 + channel * (barHeight + 2), Math.min(1, shown[channel]) * canvas.width, barHeight);
    });
    canvas.dataset.level = Math.max(...shown).toFixed(4);
  }
}
