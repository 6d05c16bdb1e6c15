// A file an export wrote into OUTDIR, as the manifest lists it, so that `--clean` removes only
// files whose content an export can vouch for.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace liro::cli {

struct WrittenFile {
    std::string name;    // in OUTDIR
    uint64_t bytes = 0;  // its size
    std::string sha256;  // the SHA-256 of its content, 64 lowercase hex digits
};

// The SHA-256 of the bytes, 64 lowercase hex digits.
std::string Sha256Hex(std::span<const uint8_t> bytes);

// Whether `dir / file.name` is a regular file (not a symbolic link) of that size and hash; the
// file is opened without following a link, and read only when its size matches.
bool HoldsWrittenFile(int dirFd, const WrittenFile& file);

}  // namespace liro::cli
