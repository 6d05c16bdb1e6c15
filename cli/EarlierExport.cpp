#include "EarlierExport.h"

#include <nlohmann/json.hpp>

#include <fstream>

#include "TerminalText.h"

namespace liro::cli {
namespace {

bool IsExportedName(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    if (name == "composite.png") return true;
    const size_t dash = name.find('-');
    if (dash == std::string::npos || dash < 3 || name.size() < dash + 1 + 4 || name.substr(name.size() - 4) != ".png")
        return false;
    return name.find_first_not_of("0123456789") == dash;
}

}  // namespace

std::vector<std::string> FilesOfEarlierExport(const std::filesystem::path& outDir, std::string& problem) {
    std::vector<std::string> files;
    std::error_code error;
    if (!std::filesystem::is_regular_file(outDir / "manifest.json", error)) return files;
    std::ifstream in(outDir / "manifest.json");
    const nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
    if (!manifest.is_object()) {
        problem = "manifest.json is not a manifest";
        return files;
    }
    const auto take = [&](const nlohmann::json& entry) {
        if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_string()) return;
        const std::string name = entry["file"].get<std::string>();
        if (IsExportedName(name)) files.push_back(name);
    };
    if (manifest.contains("composite")) take(manifest["composite"]);
    if (manifest.contains("layers") && manifest["layers"].is_array())
        for (const nlohmann::json& layer : manifest["layers"]) take(layer);
    return files;
}

int RemoveEarlierExport(const std::filesystem::path& outDir, std::ostream& errors) {
    std::string problem;
    const std::vector<std::string> files = FilesOfEarlierExport(outDir, problem);
    if (!problem.empty())
        errors << "liro: --clean: " << EscapeForTerminal((outDir / "manifest.json").string()) << ": " << problem
               << "; nothing removed\n";
    int removed = 0;
    for (const std::string& name : files) {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::symlink_status(outDir / name, error);
        if (error || !(std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status))) continue;
        if (std::filesystem::remove(outDir / name, error))
            ++removed;
        else if (error)
            errors << "liro: --clean: cannot remove " << EscapeForTerminal((outDir / name).string()) << ": "
                   << error.message() << "\n";
    }
    return removed;
}

}  // namespace liro::cli
