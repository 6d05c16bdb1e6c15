/*
 * Loads a whole file into memory in 64 KiB chunks and passes the bytes on to be parsed, with the
 * path as the document's name.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Document.h"
#include "Failure.h"

namespace liro::psd {

Document ReadFile(const std::string& path) {
    auto fail = [&](const char* action) { Fail(ReadErrorKind::Unreadable, path, "file", std::string(action) + ": " + std::strerror(errno)); };
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) fail("cannot open");
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // `fread` returns 0 at the end of the file and on an error alike; without this check a partly
    // read file would be parsed as whole.
    if (std::ferror(file.get())) fail("cannot read");
    return ReadDocument(std::move(bytes), path);
}

}  // namespace liro::psd
