#include "OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

namespace liro::cli {
namespace {

[[noreturn]] void FailWriting(const std::filesystem::path& path, const char* action, int error) {
    throw std::runtime_error("cannot write " + path.string() + ": " + action + ": " + std::strerror(error));
}

// ".<name>.<16 hex digits>.tmp": hidden, beside the final name, and new each time.
std::string TemporaryName(const std::string& name) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return "." + name + "." + suffix + ".tmp";
}

// Closes the file and removes it unless it was renamed.
class TemporaryFile {
public:
    TemporaryFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int Fd() const { return fd_; }
    int Close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }
    void Renamed() { renamed_ = true; }

private:
    std::filesystem::path path_;
    int fd_;
    bool renamed_ = false;
};

}  // namespace

void WriteOutputFile(const std::filesystem::path& dir, const std::string& name, std::span<const uint8_t> bytes) {
    const std::filesystem::path target = dir / name;
    std::filesystem::path temporaryPath;
    int fd = -1;
    // A name that is taken (left by an earlier run, or planted) is never opened: draw another.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporaryPath = dir / TemporaryName(name);
        fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) FailWriting(target, "cannot create a temporary file", errno);
    }
    if (fd < 0) FailWriting(target, "cannot create a temporary file", EEXIST);
    TemporaryFile file(temporaryPath, fd);

    const uint8_t* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(file.Fd(), data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) FailWriting(target, "write failed", written < 0 ? errno : EIO);
        data += written;
        left -= static_cast<size_t>(written);
    }
    if (file.Close() != 0) FailWriting(target, "close failed", errno);
    if (::rename(temporaryPath.c_str(), target.c_str()) != 0) FailWriting(target, "cannot rename onto it", errno);
    file.Renamed();
}

std::string CannotWriteInto(const std::filesystem::path& folder) {
    std::string probe = (folder / ".liro-write-test-XXXXXX").string();
    const int descriptor = ::mkstemp(probe.data());
    if (descriptor < 0) return std::strerror(errno);
    ::close(descriptor);
    ::unlink(probe.c_str());
    return "";
}

std::string CannotWriteFile(const std::string& path) {
    const std::filesystem::path file(path);
    std::error_code error;
    if (path.empty() || path.back() == '/' || std::filesystem::is_directory(file, error) || file.filename() == "." ||
        file.filename() == "..")
        return "is a folder; name the PNG file to write, such as " + (file / "render.png").lexically_normal().string();
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    if (!std::filesystem::is_directory(folder, error))
        return "cannot write into the folder " + folder.string() + ": " +
               (std::filesystem::exists(folder, error) ? "not a folder" : "no such folder");
    if (const std::string reason = CannotWriteInto(folder); !reason.empty())
        return "cannot write into the folder " + folder.string() + ": " + reason;
    return "";
}

void WritePng(const std::string& path, std::span<const Color32> pixels, int width, int height,
              const png::PngOptions& options) {
    const std::filesystem::path file(path);
    WriteOutputFile(file.has_parent_path() ? file.parent_path() : ".", file.filename().string(),
                    png::EncodePng(pixels, width, height, options));
}

}  // namespace liro::cli
