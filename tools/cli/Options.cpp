/*
 * Splits a command's arguments into options and positionals. "--name=value", "--name value" and
 * "-o value" are options; anything else, including a lone "--" or any other single-dash word, is
 * positional. values keeps each option's last value for get, and repeatedValues keeps every value
 * in order for getAll.
 */
#include "tools/cli/Options.h"

namespace kettle::tool {

bool Options::parse(const std::vector<std::string>& args, const std::set<std::string>& known,
                    const std::set<std::string>& flags, const std::set<std::string>& repeatable) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string name;
        std::optional<std::string> value;
        // "--from=3.2" gives the name "from" and the value "3.2", and "--out=" gives an empty
        // value.
        if (arg.rfind("--", 0) == 0 && arg.size() > 2) {
            const auto equals = arg.find('=');
            if (equals == std::string::npos) {
                name = arg.substr(2);
            } else {
                name = arg.substr(2, equals - 2);
                value = arg.substr(equals + 1);
            }
        } else if (arg == "-o") {
            name = "o";
        } else {
            positional.push_back(arg);
            continue;
        }
        if (flags.count(name) != 0) {
            if (value) {
                errorText = "option '--" + name + "' takes no value";
                return false;
            }
            // A flag stores an empty value, so it is recorded and no next argument is taken as its
            // value.
            value = "";
        } else if (known.count(name) == 0) {
            errorText = "unknown option '" + arg + "'";
            return false;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                errorText = "option '" + arg + "' needs a value";
                return false;
            }
            value = args[++i];
        }
        repeatedValues[name].push_back(*value);
        // values holds only earlier occurrences at this point, so the first use never counts as a
        // repeat.
        if (values.count(name) != 0 && repeatable.count(name) == 0) {
            errorText = "option '" + arg + "' is given twice";
            return false;
        }
        values[name] = *value;
    }
    return true;
}

std::vector<std::string> Options::getAll(const std::string& name) const {
    const auto found = repeatedValues.find(name);
    return found == repeatedValues.end() ? std::vector<std::string>{} : found->second;
}

std::optional<std::string> Options::get(const std::string& name) const {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

}  // namespace kettle::tool
