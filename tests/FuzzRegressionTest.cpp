#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzEntries.h"
#include "tests/fuzz/MidiFileEntry.h"
#include "tests/fuzz/Seeds.h"
#include "tests/support/ToolRunner.h"

namespace kettle::test {
namespace {

using Entry = std::string (*)(const uint8_t*, std::size_t);

// The inputs kept for one fuzz target: its seeds and every input that once
// found a fault, in tests/fuzz/regressions/TARGET.
std::vector<std::filesystem::path> keptInputs(const std::string& target) {
    const auto folder = std::filesystem::path(__FILE__).parent_path() / "fuzz" / "regressions" / target;
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void replay(Entry entry, const std::string& name, const std::vector<uint8_t>& input) {
    const std::string problem = entry(input.data(), input.size());
    EXPECT_TRUE(problem.empty()) << name << ": " << problem;
}

// Each fuzz target's entry, run on every kept input and every seed made from
// code, exactly as the fuzzer runs it (the sanitizer build catches the faults
// that do not return).
TEST(FuzzRegressionTest, KeptInputsRunCleanThroughTheFuzzEntries) {
    struct Target {
        const char* folder;
        Entry entry;
        std::vector<fuzz::Seed> seeds;
    };
    const Target targets[] = {
        {"song_source", &fuzz::songSource, fuzz::songSourceSeeds()},
        {"song_image", &fuzz::songImage, fuzz::songImageSeeds()},
        {"record_values", &fuzz::recordValues, {}},
        {"midi_file", &fuzz::midiFile, {}},
    };
    for (const Target& target : targets) {
        const auto files = keptInputs(target.folder);
        EXPECT_FALSE(files.empty() && target.seeds.empty()) << target.folder << " has nothing to replay";
        for (const auto& file : files) replay(target.entry, file.string(), readBytes(file.string()));
        for (const auto& [name, bytes] : target.seeds) replay(target.entry, name, bytes);
    }
}

}  // namespace
}  // namespace kettle::test
