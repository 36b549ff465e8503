#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kettle::tool {

// Command-line options of one kettle-tool command: "--name value" pairs (also
// "--name=value"), "-o value", and positional arguments.
class Options {
public:
    // Parses args against the option names the command takes (without the
    // leading dashes; "o" is the short output option) and the flags, which
    // take no value. Options in repeatable may be given any number of times.
    // On failure error() says why.
    bool parse(const std::vector<std::string>& args, const std::set<std::string>& known,
               const std::set<std::string>& flags = {}, const std::set<std::string>& repeatable = {});

    std::optional<std::string> get(const std::string& name) const;
    // Every value of a repeatable option, in the order given.
    std::vector<std::string> getAll(const std::string& name) const;
    bool has(const std::string& name) const { return values.count(name) != 0; }
    const std::vector<std::string>& positionals() const { return positional; }
    const std::string& error() const { return errorText; }

private:
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<std::string>> repeatedValues;
    std::vector<std::string> positional;
    std::string errorText;
};

}  // namespace kettle::tool
