/*
 * Feeds a render's 16-bit frames through libebur128 on a worker thread. add copies each run into a
 * queue, blocking the render while the queue is full. measure takes the chunks one at a time,
 * counts and measures each outside the lock, then keeps the buffer for reuse. finish closes the
 * queue and joins the worker, and summary reads the results after that. If libebur128 cannot
 * start, no thread runs and add only counts clamped values on the caller's thread.
 */
#include "tools/cli/LoudnessMeter.h"

#include <ebur128.h>
#include <pthread.h>
#include <signal.h>

#include <cmath>
#include <cstdio>

#include "dsp/Constants.h"

namespace kettle::tool {

LoudnessMeter::LoudnessMeter()
    : state(ebur128_init(2, sampleRateHz, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK)) {
    if (state == nullptr) return;
    // The thread takes no signals: they go to the command's own thread,
    // which holds them back while it moves finished files into place.
    sigset_t all, previous;
    sigfillset(&all);
    // A new thread starts with its creator's signal mask, so every signal is blocked just for the
    // spawn and then restored for this thread.
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    worker = std::thread(&LoudnessMeter::measure, this);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

LoudnessMeter::~LoudnessMeter() {
    finish();
    if (state != nullptr) ebur128_destroy(&state);
}

void LoudnessMeter::add(const int16_t* pcm, std::size_t frames) {
    if (frames == 0) return;
    if (state == nullptr) {
        countClamped(pcm, frames * 2);
        return;
    }
    std::unique_lock<std::mutex> guard(lock);
    // Waits while queued (4) chunks are already pending.
    changed.wait(guard, [&] { return chunks.size() < queued; });
    std::vector<int16_t> chunk;
    if (!spares.empty()) {
        chunk = std::move(spares.back());
        spares.pop_back();
    }
    // assign reuses the capacity of a spare chunk when one was taken.
    chunk.assign(pcm, pcm + frames * 2);
    chunks.push_back(std::move(chunk));
    changed.notify_all();
}

void LoudnessMeter::measure() {
    std::unique_lock<std::mutex> guard(lock);
    while (true) {
        changed.wait(guard, [&] { return closing || !chunks.empty(); });
        // Wakes only when closing or when there is work, and returns only once the queue is empty,
        // so everything added before finish is measured.
        if (chunks.empty()) return;  // closing, and all measured
        std::vector<int16_t> chunk = std::move(chunks.front());
        chunks.pop_front();
        changed.notify_all();
        guard.unlock();
        countClamped(chunk.data(), chunk.size());
        ebur128_add_frames_short(state, chunk.data(), chunk.size() / 2);
        guard.lock();
        spares.push_back(std::move(chunk));
    }
}

void LoudnessMeter::countClamped(const int16_t* values, std::size_t count) {
    uint64_t found = 0;
    // Both full-scale ends count, -32768 included, once per value rather than per frame.
    for (std::size_t k = 0; k < count; ++k) found += (values[k] >= 32767 || values[k] <= -32767) ? 1 : 0;
    clamped += found;
}

void LoudnessMeter::finish() {
    {
        const std::lock_guard<std::mutex> guard(lock);
        closing = true;
    }
    changed.notify_all();
    // A second call, from the destructor after summary, finds the worker already joined.
    if (worker.joinable()) worker.join();
}

std::string LoudnessMeter::summary() {
    finish();
    double loudness = -HUGE_VAL;
    double peak = 0.0;
    if (state != nullptr) {
        ebur128_loudness_global(state, &loudness);
        for (unsigned channel = 0; channel < 2; ++channel) {
            double channelPeak = 0.0;
            if (ebur128_true_peak(state, channel, &channelPeak) == EBUR128_SUCCESS && channelPeak > peak) {
                peak = channelPeak;
            }
        }
    }
    char text[160];
    // A linear peak of 0.5 reads as about -6.0 dBTP; with no peak the text reads -inf.
    const double peakDb = peak > 0.0 ? 20.0 * std::log10(peak) : -HUGE_VAL;
    std::snprintf(text, sizeof text, "%.1f LUFS integrated, true peak %.1f dBTP, %llu clamped values", loudness,
                  peakDb, static_cast<unsigned long long>(clamped));
    return text;
}

}  // namespace kettle::tool
