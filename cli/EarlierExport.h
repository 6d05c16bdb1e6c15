// What earlier exports wrote into OUTDIR, as the "files" list of its manifest.json says: carried
// into the next export's manifest while the files are there, and removed by `export --clean` only
// where a file still has the size and SHA-256 listed, so that a planted manifest can name nothing
// an export did not write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "WrittenFile.h"

namespace liro::cli {

// How much of manifest.json is read at most. The files list comes before the layers, so a real
// manifest holds it well within this whatever its size.
inline constexpr uint64_t kManifestReadLimit = uint64_t{16} << 20;

// The files OUTDIR/manifest.json lists, keeping only names an export writes ("composite.png",
// "<digits>-<name>.png": one path component that does not start with a dot). The manifest is read
// as a stream up to the end of its list, at most kManifestReadLimit bytes. Empty when there is no
// manifest; `problem` says why when there is one that cannot be read.
std::vector<WrittenFile> FilesOfEarlierExport(const std::filesystem::path& outDir, std::string& problem);

// Those of `files` that are still in OUTDIR as regular files of the listed size (not read).
std::vector<WrittenFile> FilesStillThere(const std::filesystem::path& outDir, const std::vector<WrittenFile>& files);

// Removes the listed files that still hold what the list says (WrittenFile.h; never a symbolic
// link or what it points to), and the temporary files ".<name>.<16 hex digits>.tmp" that a killed
// export left for such names and for manifest.json. Returns how many went; each one that cannot be
// removed, and a manifest that cannot be read, is a line on `errors`.
int RemoveEarlierExport(const std::filesystem::path& outDir, std::ostream& errors);

}  // namespace liro::cli
