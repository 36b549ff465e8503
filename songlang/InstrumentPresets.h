#pragma once

#include <toml++/toml.h>

#include <optional>
#include <string>
#include <vector>

#include "songlang/SourceReader.h"

namespace kettle::tool {

// The instrument library: presets that an [[instrument]] table brings in by
// name (preset = "bass/round"), each a file FAMILY/NAME.toml in a library
// folder whose [instrument] table holds the instrument's keys.
class InstrumentPresets {
public:
    explicit InstrumentPresets(std::vector<std::string> folders) : folders(std::move(folders)) {}

    // The table an [[instrument]] with a preset stands for: the preset's
    // keys, then the table's own on top (a subtable such as osc1 key by key),
    // without the preset key. The preset's values carry no position in the
    // source, so what is said about them names the instrument, not a line.
    // Nothing, with the problem reported at the preset key, when the name is
    // not one or the file cannot be read.
    std::optional<toml::table> expand(SourceReader& source, const toml::table& instrument,
                                      const toml::node& presetNode) const;

    // "bass/round": letters, digits and '-', one family and one name.
    static bool isPresetName(const std::string& name);

private:
    std::vector<std::string> folders;
};

}  // namespace kettle::tool
