#include "tools/RenderJob.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "dsp/Constants.h"
#include "engine/SongEnd.h"
#include "engine/Synth.h"
#include "format/SongFormat.h"
#include "tools/cli/AudioWriter.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/LoudnessMeter.h"
#include "tools/cli/ProgressBar.h"

namespace kettle::tool {

namespace {

constexpr int chunkBlocks = 256;

// Processor time of the calling thread, in seconds: the engine's, without
// the loudness meter's, which runs beside it.
double processorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// "; engine at 180× real time": the sound rendered (lead-in included) over
// the processor time the engine took for it; nothing when the time was too
// short to measure.
std::string speedNote(int64_t blocks, double seconds) {
    if (!(seconds > 0.0)) return "";
    const double audioSeconds = static_cast<double>(blocks) * blockFrames / sampleRateHz;
    char text[64];
    std::snprintf(text, sizeof text, "; engine at %.0f× real time", audioSeconds / seconds);
    return text;
}

// A writer's problem with the output's path in front, once: problems that
// come from the output file itself carry it already.
std::string aboutOutput(const OutputFile& out, const std::string& problem) {
    const std::string prefix = out.path() + ": ";
    return problem.compare(0, prefix.size(), prefix) == 0 ? problem : prefix + problem;
}

struct SynthDeleter {
    void operator()(Synth* synth) const { destroySynth(synth); }
};

}  // namespace

int64_t latestSongEndBlock(const SongLayout& layout) { return SongEnd(layout.lastEventTick()).latestEndBlock(); }

int64_t songEndBlock(const SongInput& song, const SampleInput& samples) {
    const int64_t end = measureSongEnd(song.bytes.data(), samples.bytes.empty() ? nullptr : samples.bytes.data(),
                                       song.layout.lastEventTick());
    return end < 0 ? latestSongEndBlock(song.layout) : end;
}

bool runRenderJob(const RenderJob& givenJob, OutputFile& out, std::string& report, int& exitCode,
                  int64_t* blocksWritten, bool commit) {
    exitCode = exitFailure;
    RenderJob job = givenJob;
    // A WAV sent to a pipe or device carries its length in its header, before
    // any sound: the end is found first.
    if (job.untilSongEnd && (job.heardChannels != 0xFFFF ||
                             (job.format == AudioFormat::wav && out.kind() != OutputFile::Kind::regularFile))) {
        job.blockCount = std::max<int64_t>(0, songEndBlock(*job.song, *job.samples) - job.firstBlock);
        job.untilSongEnd = false;
    }
    SongEnd songEnd(job.song->layout.lastEventTick());
    const std::unique_ptr<Synth, SynthDeleter> synth(
        Synth::create(job.song->bytes.data(), job.samples->bytes.empty() ? nullptr : job.samples->bytes.data()));
    if (synth == nullptr) {
        report = "not enough memory to build the engine";
        return false;
    }
    synth->heardChannels = job.heardChannels;
    if (out.descriptor() < 0 && !out.open()) {
        report = out.error();
        return false;
    }
    const uint64_t frames = static_cast<uint64_t>(job.blockCount) * blockFrames;
    std::unique_ptr<AudioWriter> writer = openAudioWriter(job.format, out, frames, report);
    if (writer == nullptr) {
        // A format the target cannot take is a bad request; a write that
        // failed (the output file says why) is not.
        if (out.error().empty() && out.kind() != OutputFile::Kind::regularFile) exitCode = exitBadInput;
        report = aboutOutput(out, report);
        out.abandon();
        return false;
    }
    std::vector<int16_t> pcm(static_cast<std::size_t>(chunkBlocks) * blockFloats);
    std::vector<float> master(static_cast<std::size_t>(chunkBlocks) * blockFloats);
    ProgressBar progress(job.showProgress ? job.firstBlock + job.blockCount : 0);
    LoudnessMeter meter;
    bool ok = true;
    // Only the engine's own work counts towards its speed.
    double engineSeconds = 0.0;
    // Whether the song ends within the `count` blocks just rendered from
    // song block `first` on; count becomes the blocks up to its end.
    bool ended = false;
    auto findEnd = [&](int64_t first, int& count) {
        if (!job.untilSongEnd || ended) return;
        for (int b = 0; b < count; ++b) {
            if (songEnd.endsWith(first + b, pcm.data() + static_cast<std::ptrdiff_t>(b) * blockFloats)) {
                ended = true;
                count = b + 1;
                return;
            }
        }
    };
    // The lead-in: played, not written.
    for (int64_t done = 0; done < job.firstBlock && !ended;) {
        int count = static_cast<int>(std::min<int64_t>(chunkBlocks, job.firstBlock - done));
        const double start = processorSeconds();
        synth->renderBlocks(pcm.data(), count);
        engineSeconds += processorSeconds() - start;
        findEnd(done, count);
        done += count;
        progress.update(done);
    }
    int64_t written = 0;
    for (int64_t done = 0; ok && done < job.blockCount && !ended;) {
        int count = static_cast<int>(std::min<int64_t>(chunkBlocks, job.blockCount - done));
        const double start = processorSeconds();
        synth->renderBlocks(pcm.data(), count, writer->wantsMaster() ? master.data() : nullptr);
        engineSeconds += processorSeconds() - start;
        findEnd(job.firstBlock + done, count);
        written += count;
        meter.add(pcm.data(), static_cast<std::size_t>(count) * blockFrames);
        ok = writer->write(pcm.data(), master.data(), count);
        if (!ok) report = aboutOutput(out, writer->error());
        done += count;
        progress.update(job.firstBlock + done);
    }
    progress.finish();
    if (blocksWritten != nullptr) *blocksWritten = written;
    if (ok) {
        ok = writer->finish();
        if (!ok) report = aboutOutput(out, writer->error());
    }
    writer.reset();
    if (ok && commit) {
        ok = out.commit();
        if (!ok) report = out.error();
    }
    if (!ok) {
        out.abandon();
        return false;
    }
    report = meter.summary() + speedNote(job.firstBlock + written, engineSeconds);
    if (meter.clampedValues() > 0) {
        report += "\nwarning: " + std::to_string(meter.clampedValues()) +
                  " values were clamped to full scale; the mix clips";
    }
    exitCode = exitSuccess;
    return true;
}

}  // namespace kettle::tool
