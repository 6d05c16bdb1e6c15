// A layer that fails on many rows reports one error whatever the worker count and the bands: the
// error the rows raise first in the engine's order (every decoder row in turn, then the alpha-mask
// job over the rows), as one worker running the layer whole reports it.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/LayerDecoder.h"
#include "TestLibrary.h"

namespace liro::test {
namespace {

constexpr int32_t kWidth = 64, kHeight = 400;

struct BrokenLayer {
    const char* name;
    int32_t colourRows;        // rows the colour planes hold
    int32_t transparencyRows;  // rows the transparency holds; -1 none
    int32_t maskRows;          // rows the mask's samples hold; -1 no mask
    std::string expected;      // the first error in row order
};

std::string OutOfRange(int64_t index, int64_t length) {
    return "System.IndexOutOfRangeException: Index " + std::to_string(index) + " is out of range of '" +
           std::to_string(length) + "' Length.";
}

std::string Decode(const BrokenLayer& broken, host::JobSystem& jobs, const host::DecodeOptions& options) {
    const std::vector<uint8_t> colour(static_cast<size_t>(kWidth) * broken.colourRows, 90);
    const std::vector<uint8_t> transparency(static_cast<size_t>(kWidth) * std::max(broken.transparencyRows, 0), 200);
    const std::vector<uint8_t> mask(static_cast<size_t>(kWidth) * std::max(broken.maskRows, 0), 128);
    host::LayerSource layer;
    layer.rect = Rectangle{0, 0, kWidth, kHeight};
    layer.decodeType = RowDecodeType_Rgb;
    for (int c = 0; c < 3; ++c) layer.colorChannels[c] = colour;
    if (broken.transparencyRows >= 0) layer.transparency = transparency;
    // The mask claims the whole layer; its samples may be fewer.
    if (broken.maskRows >= 0) layer.masks[0] = host::LayerMask{layer.rect, mask, 255, false};
    std::vector<Color32> pixels(static_cast<size_t>(kWidth) * kHeight);
    try {
        host::LayerDecoder(TestLibrary(), jobs).Decode(layer, pixels, kWidth, options);
    } catch (const host::LiroError& error) {
        return error.what();
    }
    return "no error";
}

TEST(LayerErrorOrder, OneMessageAtOneTwoFifteenAndSixtyFourWorkers) {
    const BrokenLayer cases[] = {
        {"colour planes short from row 37", 37, -1, -1, OutOfRange(37 * kWidth, 37 * kWidth)},
        {"transparency short from row 5", kHeight, 5, -1, OutOfRange(5 * kWidth, 5 * kWidth)},
        // The decoder runs over every row before the alpha-mask job starts.
        {"colour short from row 300, transparency from row 5", 300, 5, -1, OutOfRange(300 * kWidth, 300 * kWidth)},
        {"mask samples short from row 120", kHeight, kHeight, 120, OutOfRange(120 * kWidth, 120 * kWidth)},
        {"transparency short from row 250, mask from row 120", kHeight, 250, 120, OutOfRange(120 * kWidth, 120 * kWidth)},
    };
    const host::DecodeOptions ways[] = {{}, {.bandRows = 1}, {.bandRows = 7}, {.banded = false}};
    for (const int workers : {1, 2, 15, 64}) {
        host::JobSystem jobs(workers);
        for (const BrokenLayer& broken : cases)
            for (const host::DecodeOptions& way : ways)
                for (int repeat = 0; repeat < 3; ++repeat)
                    EXPECT_EQ(Decode(broken, jobs, way), broken.expected)
                        << broken.name << ", " << workers << " workers, bands of " << way.bandRows
                        << (way.banded ? "" : " (engine's order)");
    }
}

}  // namespace
}  // namespace liro::test
