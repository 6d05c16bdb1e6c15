#include "ImageFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "OutputFile.h"
#include "PngOnJobs.h"

namespace liro::cli {

PngLevel PngLevelNamed(const std::string& name) {
    return name == "fast" ? PngLevel::Fast : name == "small" ? PngLevel::Small : PngLevel::Default;
}

void StageTimes::Lap(const std::string& stage) {
    const auto now = std::chrono::steady_clock::now();
    stages_.emplace_back(stage, std::chrono::duration<double>(now - lap_).count());
    lap_ = now;
}

void StageTimes::Print(std::ostream& err) const {
    std::string line = "liro: timings:";
    char number[32];
    for (const auto& [stage, seconds] : stages_) {
        std::snprintf(number, sizeof number, " %.3f s,", seconds);
        line += " " + stage + number;
    }
    std::snprintf(number, sizeof number, " %.3f s",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
    err << line << " total" << number << "\n";
}

void OutputImage(const layers::Image& image, const DocumentColor& color, const std::string& path,
                 const OneImageOptions& options, host::JobSystem& jobs, StageTimes& times) {
    const std::vector<uint8_t> png =
        EncodePngOnJobs(image.pixels, image.width, image.height, PngOptions{options.pngLevel, options.threads, color.chunks}, jobs);
    times.Lap("png");
    WriteImageFile(path, png);
    times.Lap("writing");
}

bool IsStandardOutput(const std::string& path) { return path == "-"; }

std::string CannotWriteImage(const std::string& path) { return IsStandardOutput(path) ? "" : CannotWriteFile(path); }

void WriteImageFile(const std::string& path, std::span<const uint8_t> png) {
    if (!IsStandardOutput(path)) {
        const std::filesystem::path file(path);
        WriteOutputFile(file.has_parent_path() ? file.parent_path() : ".", file.filename().string(), png);
        return;
    }
    if (isatty(STDOUT_FILENO))
        throw std::runtime_error("standard output is a terminal: not writing a PNG there (redirect it, or name a file)");
    for (size_t written = 0; written < png.size();) {
        const ssize_t n = write(STDOUT_FILENO, png.data() + written, png.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::string("cannot write to standard output: ") + std::strerror(errno));
        written += static_cast<size_t>(n);
    }
}

bool HasImageExtension(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    if (name.empty()) return false;  // "out.png/" asks for a folder in so many words
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* extension : {".png", ".jpg", ".jpeg", ".gif", ".tif", ".tiff", ".webp", ".bmp", ".psd", ".psb"})
        if (name.size() > std::strlen(extension) && name.ends_with(extension)) return true;
    return false;
}

}  // namespace liro::cli
