// The alpha-mask job's mask steps, on records filled by hand: the mask row of each slot (background
// fill, empty rows, context columns, inversion, sample depths) and how one or two slots scale alpha.
#include <gtest/gtest.h>

#include <vector>

#include "AlphaMaskRecord.h"

namespace liro::test {
namespace {

// One row of pixels with the given transparency, the slot's mask taking `masks` column by column.
std::vector<int> ScaleOneRow(const std::vector<uint8_t>& alphas, const std::vector<uint8_t>& masks, int slot) {
    const Rectangle layer{0, 0, static_cast<int32_t>(alphas.size()), 1};
    AlphaMaskRecord record(layer, layer.Width, 1);
    record.SetTransparency(alphas);
    MaskSlotSetup mask = UniformMask(layer, 0);
    mask.samples = masks;
    record.SetMask(slot, mask);
    record.Run();
    record.ExpectOnlyLayerAlphaChanged();
    return record.RowAlpha(0);
}

TEST(AlphaMaskMask, OneSlotScalesAlphaRoundingDown) {
    struct Case {
        uint8_t alpha, mask;
        int expected;
    };
    const Case cases[] = {
        {200, 255, 200},  // 255 leaves the alpha unchanged
        {200, 0, 0},      // 0 makes the pixel transparent
        {255, 128, 128},
        {200, 100, 78},   // 78.4
        {1, 254, 0},      // 0.996
        {255, 255, 255},
    };
    std::vector<uint8_t> alphas, masks;
    std::vector<int> expected;
    for (const Case& c : cases) {
        alphas.push_back(c.alpha);
        masks.push_back(c.mask);
        expected.push_back(c.expected);
    }
    for (const int slot : {1, 2}) EXPECT_EQ(ScaleOneRow(alphas, masks, slot), expected) << "slot " << slot;
}

TEST(AlphaMaskMask, BothSlotsScaleByOneDivisionOfTheTripleProduct) {
    struct Case {
        uint8_t alpha, mask2, mask1;
        int expected;
    };
    const Case cases[] = {
        {200, 255, 255, 200},
        {255, 255, 128, 128},
        {255, 128, 128, 64},
        {200, 100, 50, 15},
        {200, 2, 170, 1},  // two successive divisions by 255 would give 0
        {0, 255, 255, 0},
    };
    const Rectangle layer{0, 0, static_cast<int32_t>(std::size(cases)), 1};
    AlphaMaskRecord record(layer, layer.Width, 1);
    std::vector<uint8_t> alphas;
    MaskSlotSetup mask1 = UniformMask(layer, 0), mask2 = UniformMask(layer, 0);
    std::vector<int> expected;
    for (size_t j = 0; j < std::size(cases); ++j) {
        alphas.push_back(cases[j].alpha);
        mask2.samples[j] = cases[j].mask2;
        mask1.samples[j] = cases[j].mask1;
        expected.push_back(cases[j].expected);
    }
    record.SetTransparency(alphas);
    record.SetMask(1, mask1);
    record.SetMask(2, mask2);
    record.Run();
    EXPECT_EQ(record.RowAlpha(0), expected);
    record.ExpectOnlyLayerAlphaChanged();
}

TEST(AlphaMaskMask, WithoutSlotsAlphaIsTheTransparencyAlone) {
    AlphaMaskRecord record(Rectangle{0, 0, 3, 1}, 3, 1);
    record.SetTransparency({7, 8, 9});
    // Never read without the flags: a mask row that would fail at its first element.
    record.job.Mask1AlphaBuffer = record.job.Mask2AlphaBuffer = record.Bytes({});
    record.Run();
    EXPECT_EQ(record.RowAlpha(0), (std::vector<int>{7, 8, 9}));
}

TEST(AlphaMaskMask, SamplesOfEveryDepthBecomeMaskValues) {
    struct Case {
        const char* name;
        int32_t depth;
        std::vector<uint8_t> samples;  // one row of three samples
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"8-bit: the sample", 1, {0, 128, 255}, {0, 128, 255}},
        {"16-bit: the byte at offset 1", 2, {0xFF, 0, 0xFF, 128, 0x00, 255}, {0, 128, 255}},
        {"32-bit: gamma-converted floats", 4, FloatBytes({1.0f, 0.5f, 0.0f}), {255, 186, 0}},
        {"32-bit: saturated outside 0..1", 4, FloatBytes({1.5f, -1.0f, 0.25f}), {255, 0, 135}},
    };
    for (const Case& c : cases) {
        const Rectangle layer{0, 0, 3, 1};
        AlphaMaskRecord record(layer, 3, 1, c.depth);  // no transparency: alpha 255
        MaskSlotSetup mask = UniformMask(layer, 0);
        mask.samples = c.samples;
        record.SetMask(1, mask);
        record.Run();
        EXPECT_EQ(record.RowAlpha(0), c.expected) << c.name;
    }
}

TEST(AlphaMaskMask, RowsFlaggedEmptyTakeTheBackground) {
    struct Case {
        const char* name;
        uint8_t background;
        bool invert;
        std::vector<int> flaggedRow;  // alpha of the flagged row; its transparency is 200 each
    };
    const Case cases[] = {
        {"background 255 leaves alpha unchanged", 255, false, {200, 200, 200}},
        {"background 0 makes the row transparent", 0, false, {0, 0, 0}},
        {"background 0 inverted leaves alpha unchanged", 0, true, {200, 200, 200}},
        {"background 255 inverted makes the row transparent", 255, true, {0, 0, 0}},
        {"background 100 scales", 100, false, {78, 78, 78}},
    };
    for (const Case& c : cases) {
        // Layer rows 1 and 2; row number 2 is flagged. The mask's samples cover row 1 only, so
        // reading them for row 2 would fail.
        const Rectangle layer{0, 1, 3, 2};
        AlphaMaskRecord record(layer, 3, 3);
        record.SetTransparency(std::vector<uint8_t>(6, 200));
        MaskSlotSetup mask;
        mask.rect = Rectangle{0, 1, 3, 1};
        mask.context = layer;
        mask.samples = {255, 255, 255};
        mask.emptyRows = {0, 0, 1};
        mask.background = c.background;
        mask.invert = c.invert;
        record.SetMask(2, mask);
        record.Run();
        const int unflagged = c.invert ? 0 : 200;
        EXPECT_EQ(record.RowAlpha(0), (std::vector<int>(3, unflagged))) << c.name;
        EXPECT_EQ(record.RowAlpha(1), c.flaggedRow) << c.name;
    }
}

TEST(AlphaMaskMask, MaskRowPlacesTheContextColumnsAndKeepsTheBackgroundBesideThem) {
    struct Case {
        const char* name;
        Rectangle layer;      // in a destination of 10 x 4 pixels, no transparency
        Rectangle maskRect;   // sample s(row, col) = 10 x row + col + 1, mask-relative
        Rectangle context;
        bool invert;
        uint8_t background;
        std::vector<int> row0, row1;
    };
    const Case cases[] = {
        // Context columns 4 and 5 are pixels 2 and 3 of the row, and sample columns 2 and 3 of
        // mask rows 1 and 2 (layer rows 1 and 2 are mask rows 1 and 2, the mask starting at row 0).
        {"narrower than the layer", {2, 1, 6, 2}, {2, 0, 5, 3}, {4, 0, 2, 0}, false, 40,
         {40, 40, 13, 14, 40, 40}, {40, 40, 23, 24, 40, 40}},
        {"inverted, background included", {2, 1, 6, 2}, {2, 0, 5, 3}, {4, 0, 2, 0}, true, 40,
         {215, 215, 242, 241, 215, 215}, {215, 215, 232, 231, 215, 215}},
        {"whole layer", {0, 0, 3, 2}, {0, 0, 3, 2}, {0, 0, 3, 0}, false, 0, {1, 2, 3}, {11, 12, 13}},
        // A negative Rect.X counts as 0: context column 1 is pixel 1 of the row, not pixel 3.
        {"negative Rect.X", {-2, 1, 4, 2}, {0, 1, 3, 2}, {1, 0, 2, 0}, false, 9, {9, 2, 3, 9}, {9, 12, 13, 9}},
        {"empty context", {0, 0, 3, 2}, {0, 0, 3, 2}, {1, 0, 0, 0}, false, 9, {9, 9, 9}, {9, 9, 9}},
    };
    for (const Case& c : cases) {
        AlphaMaskRecord record(c.layer, 10, 4);
        MaskSlotSetup mask;
        mask.rect = c.maskRect;
        mask.context = c.context;
        for (int32_t row = 0; row < c.maskRect.Height; ++row)
            for (int32_t col = 0; col < c.maskRect.Width; ++col) mask.samples.push_back(static_cast<uint8_t>(10 * row + col + 1));
        mask.invert = c.invert;
        mask.background = c.background;
        record.SetMask(1, mask);
        record.Run();
        EXPECT_EQ(record.RowAlpha(0), c.row0) << c.name;
        EXPECT_EQ(record.RowAlpha(1), c.row1) << c.name;
        record.ExpectOnlyLayerAlphaChanged();
    }
}

TEST(AlphaMaskMask, InversionComplementsEveryValue) {
    const Rectangle layer{0, 0, 3, 1};
    AlphaMaskRecord record(layer, 3, 1);
    MaskSlotSetup mask = UniformMask(layer, 0);
    mask.samples = {0, 200, 255};
    mask.invert = true;
    record.SetMask(1, mask);
    record.Run();
    EXPECT_EQ(record.RowAlpha(0), (std::vector<int>{255, 55, 0}));
}

TEST(AlphaMaskMask, AlphaBufferLongerThanTheRowIsFilledWholeAndReadOnlyForTheRow) {
    const Rectangle layer{0, 0, 3, 2};
    AlphaMaskRecord record(layer, 3, 2);
    record.SetTransparency(std::vector<uint8_t>(6, 255));
    MaskSlotSetup mask;
    mask.rect = layer;
    mask.context = Rectangle{1, 0, 1, 0};
    mask.samples = {0, 100, 0, 0, 101, 0};
    mask.background = 60;
    mask.invert = true;  // fill 195
    record.SetMask(2, mask);
    // Seven bytes for a row of three; the row's values are 195, 255 - sample, 195.
    record.job.Mask2AlphaBuffer = record.Bytes(std::vector<uint8_t>(7, 0xAB));
    record.Run();
    EXPECT_EQ(record.RowAlpha(0), (std::vector<int>{195, 155, 195}));
    EXPECT_EQ(record.RowAlpha(1), (std::vector<int>{195, 154, 195}));
    EXPECT_EQ(record.Storage(record.job.Mask2AlphaBuffer),
              (std::vector<uint8_t>{195, 154, 195, 195, 195, 195, 195}));
}

TEST(AlphaMaskMask, NegativeAlphaBufferLengthFillsNothing) {
    const Rectangle layer{0, 0, 2, 1};
    AlphaMaskRecord record(layer, 2, 1);
    MaskSlotSetup mask = UniformMask(layer, 255);
    mask.emptyRows = {1};
    mask.background = 0;
    record.SetMask(1, mask);
    record.job.Mask1AlphaBuffer = record.Bytes(std::vector<uint8_t>(8, 0xAB));
    record.job.Mask1AlphaBuffer.Length = -1;
    record.job.Mask1AlphaBuffer.MaxIndex = -2;
    const host::LiroError error = CaptureError([&] { record.Run(); });
    EXPECT_EQ(error.Message(), "Index 0 is out of range of '-1' Length.");
    EXPECT_EQ(record.Storage(record.job.Mask1AlphaBuffer), std::vector<uint8_t>(8, 0xAB));
}

TEST(AlphaMaskMask, AlphaBufferWithoutMemory) {
    // Nonzero Length: a null destination, before the row's empty flag is even read (the flags
    // here would fail). Length 0 on a row without pixels: nothing to fill, nothing fails.
    AlphaMaskRecord record(Rectangle{0, 0, 2, 1}, 2, 1);
    record.SetTransparency({90, 91});
    record.SetMask(2, UniformMask(record.job.Rect, 255));
    record.job.Mask2AlphaBufferEmpty = record.Bytes({});
    record.job.Mask2AlphaBuffer.Buffer = nullptr;
    record.job.Mask2AlphaBuffer.Length = 3;
    const host::LiroError error = CaptureError([&] { record.Run(); });
    EXPECT_EQ(error.TypeName(), "System.ArgumentNullException");
    EXPECT_EQ(error.Message(), "destination");
    EXPECT_EQ(record.RowAlpha(0), (std::vector<int>{90, 91}));  // the transparency step had run

    AlphaMaskRecord empty(Rectangle{0, 0, 0, 1}, 2, 1);
    empty.SetMask(1, UniformMask(empty.job.Rect, 255));
    empty.job.Mask1AlphaBuffer = empty.Bytes({});
    empty.job.Mask1AlphaBuffer.Buffer = nullptr;
    empty.Run();
}

TEST(AlphaMaskMask, RowReachingOutsideABufferReportsItsIndex) {
    struct Case {
        const char* name;
        int32_t depth;
        int32_t channelLength;      // bytes of mask samples; the layer is 3 x 2 at row 1
        int32_t emptyFlagsLength;   // flags per row number
        int32_t alphaBufferLength;
        int32_t contextWidth;
        const char* message;
    };
    const Case cases[] = {
        {"empty flag: the row number y", 1, 6, 2, 3, 3, "Index 2 is out of range of '2' Length."},
        {"8-bit sample: s", 1, 4, 3, 3, 3, "Index 4 is out of range of '4' Length."},
        {"16-bit sample: s, offset 1 included", 2, 9, 3, 3, 3, "Index 9 is out of range of '9' Length."},
        {"float sample: s / 4", 4, 16, 3, 3, 3, "Index 4 is out of range of '4' Length."},
        {"mask row written: i", 1, 6, 3, 2, 3, "Index 2 is out of range of '2' Length."},
        {"mask row read by the scaling: j", 1, 6, 3, 2, 2, "Index 2 is out of range of '2' Length."},
    };
    for (const Case& c : cases) {
        const Rectangle layer{0, 1, 3, 2};
        AlphaMaskRecord record(layer, 3, 3, c.depth);
        MaskSlotSetup mask;
        mask.rect = layer;
        mask.context = Rectangle{0, 0, c.contextWidth, 0};
        mask.samples.assign(static_cast<size_t>(c.channelLength), 0);
        mask.emptyRows.assign(static_cast<size_t>(c.emptyFlagsLength), 0);
        record.SetMask(1, mask);
        record.job.Mask1AlphaBuffer = record.Bytes(std::vector<uint8_t>(static_cast<size_t>(c.alphaBufferLength)));
        const host::LiroError error = CaptureError([&] { record.Run(); });
        EXPECT_EQ(error.TypeName(), "System.IndexOutOfRangeException") << c.name;
        EXPECT_EQ(error.Message(), c.message) << c.name;
    }
}

TEST(AlphaMaskMask, FloatMaskNotAMultipleOfFourFailsOnTheFirstRowThatCopiesSamples) {
    // Row number 0 is flagged and finishes; row 1 takes the float view and fails.
    const Rectangle layer{0, 0, 2, 2};
    AlphaMaskRecord record(layer, 2, 2, 4);
    MaskSlotSetup mask = UniformMask(layer, 0);
    mask.samples.assign(9, 0);
    mask.emptyRows = {1, 0};
    mask.background = 77;
    record.SetMask(1, mask);
    const host::LiroError error = CaptureError([&] { record.Run(); });
    EXPECT_EQ(error.TypeName(), "System.InvalidOperationException");
    EXPECT_EQ(error.Message(),
              "Types System.Byte (array length 9) and System.Single cannot be aliased due to size constraints. "
              "The size of the types and lengths involved must line up.");
    EXPECT_EQ(record.RowAlpha(0), (std::vector<int>{77, 77}));
    EXPECT_EQ(record.RowAlpha(1), (std::vector<int>{255, 255}));  // transparency done, mask not
}

TEST(AlphaMaskMask, Slot2IsBuiltBeforeSlot1) {
    // Both slots' samples are too short for the row; slot 2's error is the one reported.
    const Rectangle layer{0, 0, 3, 1};
    AlphaMaskRecord record(layer, 3, 1);
    MaskSlotSetup mask1 = UniformMask(layer, 0), mask2 = UniformMask(layer, 0);
    mask1.samples.resize(2);
    mask2.samples.resize(1);
    record.SetMask(1, mask1);
    record.SetMask(2, mask2);
    const host::LiroError error = CaptureError([&] { record.Run(); });
    EXPECT_EQ(error.Message(), "Index 1 is out of range of '1' Length.");
}

}  // namespace
}  // namespace liro::test
