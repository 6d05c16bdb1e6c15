#include "FileBytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Failure.h"

namespace liro::psd {
namespace {

// What is in the way when a path does not name a regular file.
const char* KindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

class Mapping {
public:
    Mapping(void* address, size_t length) : address_(address), length_(length) {}
    ~Mapping() { ::munmap(address_, length_); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

private:
    void* address_;
    size_t length_;
};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

FileBytes::FileBytes(std::vector<uint8_t> bytes) {
    auto buffer = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    view_ = std::span<const uint8_t>(buffer->data(), buffer->size());
    owner_ = std::move(buffer);
}

FileBytes FileBytes::Map(const std::string& path) {
    auto fail = [&](const std::string& problem) { Fail(ReadErrorKind::Unreadable, path, "file", problem); };
    // O_NONBLOCK: opening a FIFO must not wait for a writer before it is refused.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Fd() < 0) {
        // A socket cannot be opened at all: name it by its kind, as the other files that are not
        // regular files are named.
        const int openError = errno;
        struct stat status{};
        if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            fail(std::string("is ") + KindOfFile(status.st_mode) + ", not a regular file");
        fail(std::string("cannot open: ") + std::strerror(openError));
    }
    struct stat status{};
    if (::fstat(file.Fd(), &status) != 0) fail(std::string("cannot read: ") + std::strerror(errno));
    if (!S_ISREG(status.st_mode)) fail(std::string("is ") + KindOfFile(status.st_mode) + ", not a regular file");
    const auto length = static_cast<size_t>(status.st_size);
    if (length == 0) return FileBytes(std::vector<uint8_t>{});
    // A private read-only mapping: the document costs no copy, and pages the reader never touches
    // (the channels of layers not exported) are never read from disk.
    void* address = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file.Fd(), 0);
    if (address == MAP_FAILED) fail(std::string("cannot map: ") + std::strerror(errno));
    auto mapping = std::make_shared<const Mapping>(address, length);
    return FileBytes(std::move(mapping), std::span<const uint8_t>(static_cast<const uint8_t*>(address), length));
}

}  // namespace liro::psd
