// RLE rows decoded through a parallel loop: the same plane as one row after the other, and when
// several rows are broken, the same error, naming the first broken row in order, whether batches
// run backwards on one thread or at once on many.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "psd/ChannelDecoder.h"
#include "psd/Document.h"
#include "host/JobSystem.h"
#include "PsdWriter.h"

namespace liro::psd {
namespace {

constexpr int32_t kWidth = 700, kHeight = 900;

// Batches of [0, count) from the last to the first, on the calling thread.
void Backwards(size_t count, size_t batch, const std::function<void(size_t, size_t)>& body) {
    for (size_t end = count; end > 0;) {
        const size_t begin = end > batch ? end - batch : 0;
        body(begin, end);
        end = begin;
    }
}

struct RleChannel {
    Document document;
    Layer layer;
    ChannelInfo channel;
    std::vector<uint8_t> plane, file;

    // Row `row`'s first run header made a literal that runs past the row's bytes.
    void BreakRow(int32_t row) {
        uint64_t at = uint64_t{kHeight} * 2;
        for (int32_t r = 0; r < row; ++r) at += uint64_t{file[2 * r]} << 8 | file[2 * r + 1];
        file[at] = 0x7f;
        document.bytes = file;
    }
};

RleChannel MakeChannel() {
    RleChannel c;
    c.plane.resize(size_t{kWidth} * kHeight);
    for (size_t i = 0; i < c.plane.size(); ++i) c.plane[i] = static_cast<uint8_t>((i / 5) % 7 == 0 ? 9 : i * 31 / 7);
    c.document.name = "doc.psd";
    c.file = test::EncodePlanes({c.plane}, Compression::Rle, kHeight, kWidth, 8, 1);
    c.document.bytes = c.file;
    c.layer.index = 2;
    c.layer.name = "Sea";
    c.layer.bounds = Bounds{0, 0, kHeight, kWidth};
    c.channel = ChannelInfo{0, Compression::Rle, 0, c.document.bytes.size()};
    return c;
}

std::string ErrorOf(const RleChannel& c, const ParallelLoop* loop) {
    try {
        DecodeLayerChannel(c.document, c.layer, c.channel, loop);
    } catch (const ReadError& error) {
        return error.what();
    }
    return "no error";
}

TEST(ParallelRleRows, SamePlaneAndSameFirstErrorAsRowByRow) {
    host::JobSystem jobs(8);
    const ParallelLoop backwards = &Backwards;
    const ParallelLoop onWorkers = [&](size_t count, size_t batch, const std::function<void(size_t, size_t)>& body) {
        jobs.ParallelFor(static_cast<int32_t>(count), static_cast<int32_t>(batch),
                         [&](int32_t begin, int32_t end, int) { body(begin, end); });
    };
    RleChannel c = MakeChannel();
    for (const ParallelLoop* loop : {&backwards, &onWorkers})
        EXPECT_EQ(DecodeLayerChannel(c.document, c.layer, c.channel, loop), c.plane);

    for (const int32_t row : {870, 433, 432, 61}) {
        c.BreakRow(row);
        const std::string expected = ErrorOf(c, nullptr);
        EXPECT_NE(expected.find("RLE row " + std::to_string(row) + " "), std::string::npos) << expected;
        for (const ParallelLoop* loop : {&backwards, &onWorkers})
            for (int repeat = 0; repeat < 5; ++repeat) EXPECT_EQ(ErrorOf(c, loop), expected);
    }
}

}  // namespace
}  // namespace liro::psd
