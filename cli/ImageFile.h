// Where a command that writes one image puts it: a file, or standard output for "-".
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "DocumentColor.h"
#include "png/PngWriter.h"
#include "host/JobSystem.h"
#include "layers/LayerImage.h"

namespace liro::cli {

using png::PngLevel;
using png::PngOptions;

// What the commands that write one image share: --png-level, --to-srgb, --timings, --threads,
// and whether progress lines go to stderr.
struct OneImageOptions {
    PngLevel pngLevel = PngLevel::Default;
    bool toSrgb = false;
    bool timings = false;
    bool progress = false;
    int threads = 1;
};

// "fast", "default", "small".
PngLevel PngLevelNamed(const std::string& name);

// Wall-clock seconds of stages that run one after the other, so that they add up to the total.
class StageTimes {
public:
    StageTimes() : start_(std::chrono::steady_clock::now()), lap_(start_) {}
    // The time since the last lap goes to `stage`.
    void Lap(const std::string& stage);
    // "liro: timings: reading 0.012 s, rendering 0.100 s, ..., total 0.140 s"
    void Print(std::ostream& err) const;

private:
    std::chrono::steady_clock::time_point start_, lap_;
    std::vector<std::pair<std::string, double>> stages_;
};

// Encodes the image, its colour already converted (DocumentColor), with the document's chunks on the
// job system and writes it to `path` ("-" standard output), timing the stages "png" and "writing".
void OutputImage(const layers::Image& image, const DocumentColor& color, const std::string& path,
                 const OneImageOptions& options, host::JobSystem& jobs, StageTimes& times);

// Why `path` cannot be written (CannotWriteFile), or "" (always for standard output).
std::string CannotWriteImage(const std::string& path);

// Whether `path` names standard output ("-").
bool IsStandardOutput(const std::string& path);

// Writes the PNG to `path` as WriteOutputFile does (a temporary name renamed onto it), or to
// standard output for "-", which must not be a terminal. Throws std::runtime_error naming the
// file and the reason.
void WriteImageFile(const std::string& path, std::span<const uint8_t> png);

// Whether the last part of `path` ends in an image file's extension (.png, .jpg, .psd, ...), the
// sign of a file name given where a folder is asked for.
bool HasImageExtension(const std::string& path);

}  // namespace liro::cli
