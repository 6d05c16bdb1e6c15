// Writing one of the export's files into a folder that others may also write to (a shared OUTDIR).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "png/PngWriter.h"

namespace liro::cli {

// Writes `bytes` as `dir / name`. The bytes go to a new file under a temporary name, created with
// O_CREAT | O_EXCL | O_NOFOLLOW so that nothing already in the folder (a symbolic link above all)
// is opened, written in full and closed, then renamed onto `name`. The rename replaces whatever the
// name was (a symbolic link itself, never its target), and an interrupted export never leaves a
// partly written file under the final name. The temporary file is removed when anything fails.
// There is no fsync: a file per layer would cost a disk flush each; after a crash of the whole
// system a file may be empty, but a killed export leaves only complete files under final names.
// Throws std::runtime_error naming the file and the reason.
void WriteOutputFile(const std::filesystem::path& dir, const std::string& name, std::span<const uint8_t> bytes);

// png::EncodePng, then WriteOutputFile into the path's folder. Throws std::runtime_error when the
// file cannot be written.
void WritePng(const std::string& path, std::span<const Color32> pixels, int width, int height,
              const png::PngOptions& options = {});

// Whether files can be made in `folder`: a probe file is created and removed at once, so that an
// unwritable folder fails once, before anything is decoded, with the system's reason. "" when
// they can.
std::string CannotWriteInto(const std::filesystem::path& folder);

// Why WriteOutputFile could not make the file `path` names, found before anything is decoded: a
// folder's name (or a name ending in "/"), a folder that is not there or cannot be written. ""
// when nothing is in the way.
std::string CannotWriteFile(const std::string& path);

}  // namespace liro::cli
