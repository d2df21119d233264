// `assemble MAPSET.bms [--copybook DIR]`: the map assembler from the command line.
#include <fstream>
#include <ostream>
#include <sstream>
#include <system_error>

#include "cics/bms.h"

namespace txdesk::cics::bms {

namespace {

namespace fs = std::filesystem;

// A command line it cannot use is status 2, as TXCICS gives for its other commands.
constexpr std::string_view usage = "usage: TXCICS assemble MAPSET.bms [--copybook DIR]";

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

}  // namespace

int run_assemble(std::span<const std::string> arguments, std::ostream& messages,
                 const facilities::keyed::Environment& environment) {
    std::optional<fs::path> source, copybook_directory;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--copybook" && i + 1 < arguments.size()) {
            copybook_directory = arguments[++i];
        } else if (argument.starts_with("--copybook=")) {
            copybook_directory = argument.substr(11);
        } else if (argument.starts_with("-") || source) {
            messages << usage << "\n";
            return 2;
        } else {
            source = argument;
        }
    }
    if (!source) {
        messages << usage << "\n";
        return 2;
    }
    const std::string file = source->string();
    const std::optional<std::string> text = read_file(*source);
    if (!text) {
        messages << file << ": error: cannot read the file\n";
        return 1;
    }

    const AssembleResult result = assemble(*text);
    for (const Diagnostic& diagnostic : result.diagnostics) messages << format_diagnostic(file, diagnostic) << "\n";
    if (!result.mapset) return 1;
    const MapsetDefinition& mapset = *result.mapset;

    // The copybook is written beside its final name first, so that a failure
    // of either output leaves no file changed.
    const fs::path directory = copybook_directory ? *copybook_directory : source->parent_path();
    const fs::path copybook = (directory.empty() ? fs::path(".") : directory) / (mapset.name + ".cpy");
    const fs::path partial = fs::path(copybook.string() + ".new");
    if (result.outputs.copybook) {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << symbolic_map_copybook(mapset);
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(partial, ignored);
            messages << copybook.string() << ": error: cannot write the copybook\n";
            return 1;
        }
    }
    if (result.outputs.records) {
        const auto directory_setting = environment ? environment("TXDESK_CICS_DIR") : std::nullopt;
        const fs::path region =
            directory_setting && !directory_setting->empty() ? fs::path(*directory_setting) : fs::path(".");
        const StoreResult stored = store_mapset(mapset, region);
        if (!stored.ok()) {
            std::error_code ignored;
            fs::remove(partial, ignored);
            messages << (region / stored.file).string() << ": error: the maps file gave status " << stored.status.text()
                     << "\n";
            return 1;
        }
    }
    if (result.outputs.copybook) {
        std::error_code error;
        fs::rename(partial, copybook, error);
        if (error) {
            messages << copybook.string() << ": error: " << error.message() << "\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace txdesk::cics::bms
