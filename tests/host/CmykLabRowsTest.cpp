// CMYK and Lab rows: golden pixels of both conversions, including the corners where CMYK's black
// decides alone and where Lab's channels are limited to 0..255, and how Lab's bytes map to L, a, b.
#include <gtest/gtest.h>

#include <vector>

#include "DecoderRecord.h"

namespace liro::test {
namespace {

// One pixel of a conversion test. The plane order is the order of `samples`, so sample c of every
// case ends up in plane c. Cases decoded together need the same number of samples.
struct PixelCase {
    const char* name;
    std::vector<uint8_t> samples;  // one byte per plane
    // DecodeRow never looks at this, so a test that compares pixels with one another can leave it
    // empty.
    Rgb expected;
};

// Decodes one pixel per case, all cases in one row.
std::vector<Rgb> DecodeRow(int32_t decodeType, const std::vector<PixelCase>& cases) {
    // Case i becomes pixel i of a one-row image, so the result can be indexed like the case list.
    // The list must not be empty, because the number of planes is taken from its first case.
    const int32_t width = static_cast<int32_t>(cases.size());
    DecoderRecord record(decodeType, Rectangle{0, 0, width, 1}, width, 1);
    for (size_t c = 0; c < cases.front().samples.size(); ++c) {
        // Turns the cases around: they list the samples pixel by pixel, while the decoder reads
        // one plane per channel.
        std::vector<uint8_t> plane;
        for (const PixelCase& pixel : cases) plane.push_back(pixel.samples[c]);
        record.SetPlane(static_cast<int>(c), plane);
    }
    record.Run();
    return record.Row(0);
}

void ExpectPixels(int32_t decodeType, const std::vector<PixelCase>& cases) {
    const std::vector<Rgb> row = DecodeRow(decodeType, cases);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(row[i], cases[i].expected) << cases[i].name;
}

TEST(CmykRows, InkBytesAndBlackGiveRgb) {
    // The expected values fit 255 - (ink * (255 - k) / 255 + k) in integer division, where ink and
    // k are 255 minus the sample. For 128 with black 200, ink is 127 and k is 55: 127 * 200 / 255
    // gives 99, plus 55 is 154, which leaves 101. Rounding only the final product would give 100
    // instead.
    ExpectPixels(RowDecodeType_Cmyk, {
        {"no ink is white", {255, 255, 255, 255}, {255, 255, 255}},
        {"full black is black whatever the colours", {255, 255, 255, 0}, {0, 0, 0}},
        {"full black over full colour", {0, 0, 0, 0}, {0, 0, 0}},
        {"full black over mixed colour", {17, 200, 90, 0}, {0, 0, 0}},
        {"full cyan", {0, 255, 255, 255}, {0, 255, 255}},
        {"half ink with black 200", {128, 128, 128, 200}, {101, 101, 101}},
        {"each colour rounded down", {100, 150, 200, 250}, {99, 148, 197}},
        {"full colour, no black", {0, 0, 0, 255}, {0, 0, 0}},
    });
}

TEST(LabRows, GoldenPixels) {
    ExpectPixels(RowDecodeType_Lab, {
        {"L 100 is white", {255, 128, 128}, {255, 255, 255}},
        {"L 0 is black", {0, 128, 128}, {0, 0, 0}},
        {"mid gray", {128, 128, 128}, {119, 119, 119}},
        {"a8 127 means a = 0 as 128 does", {128, 127, 128}, {119, 119, 119}},
        {"b8 127 means b = 0 as 128 does", {128, 128, 127}, {119, 119, 119}},
        {"dark gray: the linear part of both curves", {20, 128, 128}, {21, 21, 21}},
        {"red and blue limited to 255", {255, 255, 128}, {255, 91, 255}},
        {"blue limited to 0", {128, 128, 255}, {149, 116, 0}},
    });
}

TEST(LabRows, LightnessIsTheIntegerPartOfL8Over2Point55) {
    // L8 0, 1 and 2 are all L = 0; 3 is L = 1; 254 is 99 and 255 is 100.
    const std::vector<Rgb> row = DecodeRow(RowDecodeType_Lab, {
        {"L8 0", {0, 128, 128}, {}}, {"L8 1", {1, 128, 128}, {}}, {"L8 2", {2, 128, 128}, {}},
        {"L8 3", {3, 128, 128}, {}}, {"L8 254", {254, 128, 128}, {}}, {"L8 255", {255, 128, 128}, {}},
    });
    // Exact colours are asserted only at the two ends. Between them it is enough that a step in L
    // shows: 2 / 2.55 is 0.78 and stays black, 3 / 2.55 is 1.18 and must not, and 254 / 2.55 is
    // 99.6, which must stay short of white.
    EXPECT_EQ(row[0], (Rgb{0, 0, 0}));
    EXPECT_EQ(row[1], row[0]);
    EXPECT_EQ(row[2], row[0]);
    EXPECT_NE(row[3], row[2]);
    EXPECT_NE(row[4], row[5]);
    EXPECT_EQ(row[5], (Rgb{255, 255, 255}));
}

TEST(CmykLabRows, ShortPlaneFailsAtTheSampleIndexOfThatPlane) {
    struct Case {
        const char* name;
        int32_t decodeType;
        int shortChannel;
    };
    const Case cases[] = {
        {"CMYK black", RowDecodeType_Cmyk, 3},
        {"CMYK cyan", RowDecodeType_Cmyk, 0},
        {"Lab b", RowDecodeType_Lab, 2},
    };
    for (const Case& c : cases) {
        DecoderRecord record(c.decodeType, Rectangle{0, 0, 2, 2}, 2, 2, 2);
        // CMYK takes four planes and Lab three. Four samples of two bytes fill 8 bytes, so a plane
        // of 7 lacks only the last byte, and the other three pixels can still be decoded.
        for (int channel = 0; channel < (c.decodeType == RowDecodeType_Cmyk ? 4 : 3); ++channel)
            record.SetPlane(channel, std::vector<uint8_t>(channel == c.shortChannel ? 7 : 8, 255));
        const host::LiroError error = record.RunError();
        // Row 1's second sample: byte 2 * 2 + 2 + 1 = 7.
        EXPECT_EQ(error.Message(), "Index 7 is out of range of '7' Length.") << c.name;
        // The error must come in the middle of row 1: its first pixel is already written and its
        // second is not.
        EXPECT_NE(RgbOf(record.At(0, 1)), kUntouchedRgb) << c.name;
        EXPECT_EQ(RgbOf(record.At(1, 1)), kUntouchedRgb) << c.name;
    }
}

}  // namespace
}  // namespace liro::test
