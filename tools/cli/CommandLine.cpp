#include "tools/cli/CommandLine.h"

#include <iostream>
#include <memory>

#include "tools/cli/OutputFile.h"

namespace kettle::tool {

std::optional<int> parseCommandLine(const std::vector<std::string>& args, const CommandSyntax& syntax,
                                    Options& options) {
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            std::cout << "usage: " << syntax.usage << "\n";
            return exitSuccess;
        }
    }
    if (!options.parse(args, syntax.options)) return usageError(options.error(), syntax.usage);
    const std::vector<std::string>& positionals = options.positionals();
    if (positionals.size() != syntax.positionals) {
        if (syntax.positionalsProblem != nullptr) return usageError(syntax.positionalsProblem, syntax.usage);
        if (positionals.size() < syntax.positionals) return usageError("an argument is missing", syntax.usage);
        return usageError("unexpected argument '" + positionals[syntax.positionals] + "'", syntax.usage);
    }
    for (const auto& [name, problem] : syntax.required) {
        if (!options.has(name)) return usageError(problem, syntax.usage);
    }
    return std::nullopt;
}

int usageError(const std::string& message, const char* usage) {
    std::cerr << "kettle-tool: " << message << "\nusage: " << usage << "\n";
    return exitBadInput;
}

bool printDiagnostics(const Diagnostics& diagnostics) {
    for (const Diagnostic& diagnostic : diagnostics.all()) std::cerr << diagnostic.text() << "\n";
    return !diagnostics.hasErrors();
}

bool writeOutputs(const std::vector<std::pair<std::string, const std::vector<uint8_t>*>>& outputs) {
    // All files are written in full beside their destinations before any is
    // moved into place.
    std::vector<std::unique_ptr<OutputFile>> files;
    for (const auto& [path, bytes] : outputs) {
        files.push_back(std::make_unique<OutputFile>(path));
        OutputFile& file = *files.back();
        if (!file.open() || !file.write(bytes->data(), bytes->size())) {
            std::cerr << "kettle-tool: " << file.error() << "\n";
            return false;
        }
    }
    for (auto& file : files) {
        if (!file->commit()) {
            std::cerr << "kettle-tool: " << file->error() << "\n";
            return false;
        }
    }
    return true;
}

}  // namespace kettle::tool
