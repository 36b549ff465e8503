/*
 * Shared command-line plumbing for the commands. parseCommandLine checks a command's arguments
 * against its CommandSyntax, while usageError and printDiagnostics report to stderr. writeOutputs
 * writes several files as a unit through OutputFile's prepare, open, write and commitAll, in that
 * order.
 */
#include "tools/cli/CommandLine.h"

#include <iostream>
#include <memory>

#include "tools/cli/OutputFile.h"

namespace kettle::tool {

std::optional<int> parseCommandLine(const std::vector<std::string>& args, const CommandSyntax& syntax,
                                    Options& options) {
    // --help is looked for before anything is parsed, so it wins over other mistakes on the line,
    // but it is not seen after "--".
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            std::cout << "usage: " << syntax.usage << "\n";
            if (syntax.help != nullptr) std::cout << syntax.help;
            return exitSuccess;
        }
    }
    if (!options.parse(args, syntax.options, syntax.flags, syntax.repeatable)) return usageError(options.error(), syntax.usage);
    const std::vector<std::string>& positionals = options.positionals();
    if (positionals.size() != syntax.positionals) {
        if (syntax.positionalsProblem != nullptr) return usageError(syntax.positionalsProblem, syntax.usage);
        if (positionals.size() < syntax.positionals) return usageError("an argument is missing", syntax.usage);
        // positionals[syntax.positionals] is the first extra argument: with one expected, "a b"
        // names 'b'.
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

int writeOutputs(const std::vector<std::pair<std::string, const std::vector<uint8_t>*>>& outputs,
                 const std::vector<std::string>& inputs) {
    // Held through unique_ptr so the addresses stored in all stay valid as the vector grows.
    std::vector<std::unique_ptr<OutputFile>> files;
    for (const auto& [path, bytes] : outputs) {
        files.push_back(std::make_unique<OutputFile>(path));
        // Every destination is prepared against the inputs before any file is opened, so a refusal
        // returns before anything is written.
        if (!files.back()->prepare(inputs)) {
            std::cerr << "kettle-tool: " << files.back()->error() << "\n";
            return files.back()->exitCode();
        }
    }
    // Every file is written in full beside its destination before any is
    // moved into place.
    std::vector<OutputFile*> all;
    // outputs[i] and files[i] share an index, since files was filled in the order of outputs.
    for (std::size_t i = 0; i < files.size(); ++i) {
        OutputFile& file = *files[i];
        if (!file.open() || !file.write(outputs[i].second->data(), outputs[i].second->size())) {
            std::cerr << "kettle-tool: " << file.error() << "\n";
            return exitFailure;
        }
        all.push_back(&file);
    }
    std::string error;
    if (!OutputFile::commitAll(all, error)) {
        std::cerr << "kettle-tool: " << error << "\n";
        return exitFailure;
    }
    return exitSuccess;
}

}  // namespace kettle::tool
