// The PNG encoder's bands on the host's job system, which --threads bounds: the encoder starts no
// threads of its own, and idle workers help with the bands of whatever image is being encoded.
#pragma once

#include <vector>

#include "png/PngWriter.h"
#include "host/JobSystem.h"

namespace liro::cli {

inline std::vector<uint8_t> EncodePngOnJobs(std::span<const Color32> pixels, int width, int height, png::PngOptions options,
                                            host::JobSystem& jobs) {
    options.threads = jobs.WorkerCount();
    return png::EncodePng(pixels, width, height, options, [&jobs](int count, const std::function<void(int)>& body) {
        jobs.ParallelFor(count, 1, [&](int32_t begin, int32_t end, int) {
            for (int32_t i = begin; i < end; ++i) body(i);
        });
    });
}

}  // namespace liro::cli
