// `export --clean`: the files an earlier export into the same folder listed in its manifest, so
// that an export of a changed document leaves no PNG of a layer it no longer has.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace liro::cli {

// The files OUTDIR/manifest.json lists (the composite's and each layer's "file"), keeping only
// names an export writes: "composite.png" and "<digits>-<name>.png", one path component that does
// not start with a dot. A manifest someone else wrote can name nothing else to remove. Empty when
// there is no manifest; `problem` says why when there is one that cannot be read.
std::vector<std::string> FilesOfEarlierExport(const std::filesystem::path& outDir, std::string& problem);

// Removes those files (a symbolic link is removed itself, never what it points to) and returns
// how many went; each one that cannot be removed is a line on `errors`.
int RemoveEarlierExport(const std::filesystem::path& outDir, std::ostream& errors);

}  // namespace liro::cli
