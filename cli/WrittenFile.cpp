#include "WrittenFile.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace liro::cli {
namespace {

std::string Hex(const uint8_t* digest, size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < length; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return hex;
}

}  // namespace

std::string Sha256Hex(std::span<const uint8_t> bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), bytes.data());
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    return Hex(digest, sizeof digest);
}

bool HoldsWrittenFile(int dirFd, const WrittenFile& file) {
    const int fd = ::openat(dirFd, file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat status{};
    bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) == file.bytes;
    if (same) {
        sha256_ctx context;
        sha256_init(&context);
        std::vector<uint8_t> buffer(size_t{1} << 20);
        uint64_t total = 0;
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                same = got == 0;
                break;
            }
            sha256_update(&context, static_cast<size_t>(got), buffer.data());
            total += static_cast<uint64_t>(got);
        }
        uint8_t digest[SHA256_DIGEST_SIZE];
        sha256_digest(&context, sizeof digest, digest);
        same = same && total == file.bytes && Hex(digest, sizeof digest) == file.sha256;
    }
    ::close(fd);
    return same;
}

}  // namespace liro::cli
