/*
 * Turns a render, handed over block by block, into bytes in the chosen format. openAudioWriter
 * picks the writer: raw and f32 get a ByteWriter that copies samples as little-endian bytes, and a
 * WAV bound for a pipe or device gets one that first writes a header sized for the known frame
 * count. Everything else goes to a SndfileWriter, which hands the output's descriptor to
 * libsndfile and, for Opus, resamples through libsamplerate. The caller calls write for each run
 * of blocks and finish once, reading error() after any false.
 */
#include "tools/cli/AudioWriter.h"

#include <samplerate.h>
#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dsp/Constants.h"
#include "tools/cli/WavHeader.h"

namespace kettle::tool {

namespace {

constexpr int channels = 2;

// Lowest byte first: 0x1234 with 2 bytes appends 0x34 then 0x12.
void appendLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// raw, f32, and WAV to a stream: plain bytes.
class ByteWriter final : public AudioWriter {
public:
    ByteWriter(OutputFile& out, bool floats) : out(out), floats(floats) {}

    // blocks × blockFloats values are written either way, 2 bytes each as 16-bit PCM or 4 each as
    // floats. Only the array the mode needs is read.
    bool write(const int16_t* pcm, const float* master, int blocks) override {
        bytes.clear();
        const std::size_t values = static_cast<std::size_t>(blocks) * blockFloats;
        // On a little-endian host this branch always returns, so the byte-by-byte conversion below
        // runs only on big-endian ones.
        if constexpr (std::endian::native == std::endian::little) {
            // The values as they lie in memory are the bytes to write.
            const void* data = floats ? static_cast<const void*>(master) : static_cast<const void*>(pcm);
            if (out.write(data, values * (floats ? 4 : 2))) return true;
            errorText = out.error();
            return false;
        }
        if (floats) {
            for (std::size_t k = 0; k < values; ++k) {
                uint32_t bits;
                // The float's own bits are copied, not converted, so the bytes written are its
                // stored value in little-endian order.
                std::memcpy(&bits, &master[k], sizeof bits);
                appendLittleEndian(bytes, bits, 4);
            }
        } else {
            for (std::size_t k = 0; k < values; ++k) appendLittleEndian(bytes, static_cast<uint16_t>(pcm[k]), 2);
        }
        if (out.write(bytes.data(), bytes.size())) return true;
        errorText = out.error();
        return false;
    }
    bool finish() override { return true; }
    // Only f32 reads the master floats; raw and stream WAV take the 16-bit PCM.
    bool wantsMaster() const override { return floats; }

    // Called once, before any write, by openAudioWriter for a WAV to a stream: the header must
    // carry the data size up front because the stream cannot be rewritten later.
    bool writeHeader(uint32_t dataBytes) {
        const auto header = wavHeader(dataBytes);
        if (out.write(header.data(), header.size())) return true;
        errorText = out.error();
        return false;
    }

private:
    OutputFile& out;
    bool floats;
    std::vector<uint8_t> bytes;
};

// Every other format, through libsndfile on the output's descriptor.
class SndfileWriter final : public AudioWriter {
public:
    ~SndfileWriter() override {
        if (file != nullptr) sf_close(file);
        if (resampler != nullptr) src_delete(resampler);
    }

    // Maps the format to libsndfile's container and encoding at the render's rate, with Opus at 48
    // kHz. raw and f32 never arrive here, since openAudioWriter gives them a ByteWriter. SF_FALSE
    // leaves the descriptor open when libsndfile closes the file, so the OutputFile keeps it.
    bool open(AudioFormat format, int descriptor) {
        SF_INFO info{};
        info.channels = channels;
        info.samplerate = sampleRateHz;
        switch (format) {
            case AudioFormat::wav: info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16; break;
            case AudioFormat::flac: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16; break;
            case AudioFormat::ogg: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
            case AudioFormat::opus:
                info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
                info.samplerate = opusRate;
                break;
            case AudioFormat::mp3: info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III; break;
            case AudioFormat::aiff: info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16; break;
            default: return false;
        }
        // The lossy encoders take the render as floats: libsndfile's 16-bit
        // path into its MPEG encoder writes noise, and floats are what every
        // lossy encoder works in anyway.
        lossy = format == AudioFormat::ogg || format == AudioFormat::mp3;
        verifyByDecoding = format == AudioFormat::mp3;
        this->descriptor = descriptor;
        expectedFrames = 0;
        file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
        if (file == nullptr) {
            errorText = std::string("cannot write ") + formatName(format) + ": " + sf_strerror(nullptr);
            return false;
        }
        // Plain WAV while it fits; RF64 only for the longest renders.
        if (format == AudioFormat::wav) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
        // Opus needs a resampler from the render's rate to 48 kHz; it is freed in the destructor.
        if (format == AudioFormat::opus) {
            int problem = 0;
            resampler = src_new(SRC_SINC_BEST_QUALITY, channels, &problem);
            if (resampler == nullptr) {
                errorText = std::string("cannot resample for Opus: ") + src_strerror(problem);
                return false;
            }
        }
        return true;
    }

    bool write(const int16_t* pcm, const float* /*master*/, int blocks) override {
        const sf_count_t frames = static_cast<sf_count_t>(blocks) * blockFrames;
        // Counted at the render's rate, before any resampling, which is the length decodesInFull
        // compares the decoded file with.
        expectedFrames += frames;
        // WAV, FLAC and AIFF take the 16-bit samples directly; Vorbis, MP3 and Opus go on to the
        // float path.
        if (resampler == nullptr && !lossy) return check(sf_writef_short(file, pcm, frames) == frames);
        // The same 16-bit render, as floats (at Opus's 48 kHz for Opus).
        input.resize(static_cast<std::size_t>(frames) * channels);
        // Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5, on libsndfile's ±1 float scale.
        for (std::size_t k = 0; k < input.size(); ++k) input[k] = static_cast<float>(pcm[k]) / 32768.0f;
        if (resampler == nullptr) return check(sf_writef_float(file, input.data(), frames) == frames);
        return resample(false);
    }

    // For Opus, an empty input with end_of_input set drains the resampler's buffered tail into the
    // file before it is closed.
    bool finish() override {
        if (resampler != nullptr) {
            input.clear();
            if (!resample(true)) return false;
        }
        const int problem = sf_close(file);
        // Nulled at once so that the destructor does not close the file a second time, even when
        // closing failed.
        file = nullptr;
        if (problem != 0) {
            errorText = std::string("write failed: ") + sf_error_number(problem);
            return false;
        }
        return !verifyByDecoding || decodesInFull();
    }

private:
    static constexpr int opusRate = 48000;
    // An encoder may pad or trim the ends by a few of its frames.
    static constexpr sf_count_t framesEncodersMayTrim = 8192;

    // libsndfile's MPEG writer does not report failed writes (a full disk
    // cuts the file short and sf_close succeeds), so the finished file is
    // read back: it must decode, and to about as long as what was written.
    bool decodesInFull() {
        // A duplicate descriptor is read and then closed here, leaving the output's own descriptor
        // open. The seek rewinds to the start, because writing moved the offset.
        const int reader = dup(descriptor);
        if (reader < 0 || lseek(reader, 0, SEEK_SET) != 0) {
            if (reader >= 0) close(reader);
            errorText = std::string("cannot read the written file back: ") + std::strerror(errno);
            return false;
        }
        SF_INFO info{};
        SNDFILE* in = sf_open_fd(reader, SFM_READ, &info, SF_FALSE);
        if (in == nullptr) {
            close(reader);
            errorText = "write failed: the written file does not decode (is the disk full?)";
            return false;
        }
        std::vector<float> scratch(static_cast<std::size_t>(4096) * std::max(1, info.channels));
        sf_count_t decoded = 0;
        for (sf_count_t got; (got = sf_readf_float(in, scratch.data(), 4096)) > 0;) decoded += got;
        sf_close(in);
        close(reader);
        // Falling up to framesEncodersMayTrim short is accepted. If 441,000 frames were written,
        // 435,000 decoded frames pass (435,000 + 8192 ≥ 441,000), but 400,000 fail.
        if (decoded + framesEncodersMayTrim < expectedFrames) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "write failed: the written file decodes to %.1f s of %.1f s (is the disk full?)",
                          static_cast<double>(decoded) / sampleRateHz, static_cast<double>(expectedFrames) / sampleRateHz);
            errorText = text;
            return false;
        }
        return true;
    }

    bool check(bool ok) {
        if (!ok) errorText = std::string("write failed: ") + sf_strerror(file);
        return ok;
    }

    // Feeds all of input through the resampler and writes whatever it yields, in as many passes as
    // output's room needs, each pass moving past the frames the resampler used. The loop runs
    // while input remains. On the last call it also goes on while the resampler still produces
    // frames, so the tail is not lost.
    bool resample(bool last) {
        output.resize(input.size() * 2 + 4096);
        SRC_DATA data{};
        data.data_in = input.data();
        data.input_frames = static_cast<long>(input.size() / channels);
        data.src_ratio = static_cast<double>(opusRate) / sampleRateHz;
        data.end_of_input = last ? 1 : 0;
        do {
            data.data_out = output.data();
            data.output_frames = static_cast<long>(output.size() / channels);
            if (const int problem = src_process(resampler, &data); problem != 0) {
                errorText = std::string("cannot resample for Opus: ") + src_strerror(problem);
                return false;
            }
            if (!check(sf_writef_float(file, output.data(), data.output_frames_gen) == data.output_frames_gen)) {
                return false;
            }
            data.data_in += data.input_frames_used * channels;
            data.input_frames -= data.input_frames_used;
        } while (data.input_frames > 0 || (last && data.output_frames_gen > 0));
        return true;
    }

    SNDFILE* file = nullptr;
    SRC_STATE* resampler = nullptr;
    int descriptor = -1;
    bool lossy = false;
    bool verifyByDecoding = false;
    sf_count_t expectedFrames = 0;  // frames written, at the render's rate
    std::vector<float> input;
    std::vector<float> output;
};

}  // namespace

std::unique_ptr<AudioWriter> openAudioWriter(AudioFormat format, OutputFile& out, uint64_t frames, std::string& error) {
    // A pipe, FIFO or device cannot have a header patched afterwards, so it only gets formats that
    // need no patching.
    const bool stream = out.kind() != OutputFile::Kind::regularFile;
    // raw and f32 have no header, so they go to any kind of output.
    if (format == AudioFormat::raw || format == AudioFormat::f32) {
        return std::make_unique<ByteWriter>(out, format == AudioFormat::f32);
    }
    if (stream) {
        if (format != AudioFormat::wav) {
            error = std::string(formatName(format)) + " is written only to a regular file; use wav, raw or f32 for a "
                                                      "pipe or device";
            return nullptr;
        }
        const uint64_t dataBytes = frames * channels * 2;
        // The header's 32-bit RIFF size counts the 36 header bytes after it plus the data, so the
        // data may be at most 0xFFFFFFFF − 36 bytes.
        if (dataBytes > 0xFFFFFFFFull - 36) {
            error = "a WAV sent to a pipe or device holds at most 4 GiB, and this render needs " +
                    std::to_string(dataBytes) + " bytes; use raw";
            return nullptr;
        }
        auto writer = std::make_unique<ByteWriter>(out, false);
        if (!writer->writeHeader(static_cast<uint32_t>(dataBytes))) {
            error = writer->error();
            return nullptr;
        }
        return writer;
    }
    // A regular file, WAV included, goes through libsndfile, which writes RF64 only once plain WAV
    // cannot hold the data.
    auto writer = std::make_unique<SndfileWriter>();
    if (!writer->open(format, out.descriptor())) {
        error = writer->error();
        return nullptr;
    }
    return writer;
}

}  // namespace kettle::tool
