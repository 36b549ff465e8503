/*
 * Checks, each case in a death-test child process, that stopSignals::install turns a raised SIGINT
 * or SIGTERM into a stop request instead of killing the process, and that it leaves alone a signal
 * that was already ignored. Each child reports through its exit code, which is 0 only when every
 * check held.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "player/sdl/StopSignals.h"

namespace kettle {
namespace {

// Each case runs in a child process of its own: the handlers and the flag
// belong to the whole process.

class StopSignalsTest : public ::testing::TestWithParam<int> {};

// The handler is reset to default first, so the child would die of the signal if install did
// nothing; exit code 0 needs the flag clear before raise and set after it.
TEST_P(StopSignalsTest, ARaisedSignalSetsTheFlagInsteadOfEndingTheProcess) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            std::signal(signal, SIG_DFL);
            stopSignals::install();
            const bool before = stopSignals::requested();
            std::raise(signal);
            std::exit(!before && stopSignals::requested() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_P(StopSignalsTest, ASignalIgnoredAtTheStartStaysIgnored) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            std::signal(signal, SIG_IGN);
            stopSignals::install();
            std::raise(signal);
            struct sigaction current {};
            sigaction(signal, nullptr, &current);
            std::exit(!stopSignals::requested() && current.sa_handler == SIG_IGN ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The name generator gives each instance a readable suffix.
INSTANTIATE_TEST_SUITE_P(InterruptAndTerminate, StopSignalsTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace
}  // namespace kettle
