// Grayscale, bitmap and indexed rows: their values, the bit layout of bitmap rows (rows start and
// end inside bytes), palette lookups, and the indices reported when a plane or palette is short.
#include <gtest/gtest.h>

#include <vector>

#include "DecoderRecord.h"

namespace liro::test {
namespace {

constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};

Rgb Gray(int v) { return Rgb{v, v, v}; }

TEST(GrayscaleRows, SampleGivesRedGreenAndBlueAlike) {
    struct Case {
        const char* name;
        int32_t byteDepth;
        std::vector<uint8_t> plane;
        std::vector<Rgb> expected;
    };
    const Case cases[] = {
        {"8-bit", 1, {77, 0, 255}, {Gray(77), Gray(0), Gray(255)}},
        {"16-bit reads the byte at offset 1", 2, {0xCD, 0xAB, 0x00, 0x01, 0xFF, 0x00}, {Gray(0xAB), Gray(1), Gray(0)}},
    };
    for (const Case& c : cases) {
        DecoderRecord record(RowDecodeType_Grayscale, Rectangle{0, 0, 3, 1}, 3, 1, c.byteDepth);
        record.SetPlane(0, c.plane);
        record.Run();
        EXPECT_EQ(record.Row(0), c.expected) << c.name;
    }
}

TEST(GrayscaleRows, ShortPlaneFailsAtTheSampleIndex) {
    DecoderRecord record(RowDecodeType_Grayscale, Rectangle{0, 0, 3, 1}, 3, 1, 2);
    record.SetPlane(0, {0, 10, 0, 20});  // the third sample's byte at offset 1 would be byte 5
    const host::LiroError error = record.RunError();
    EXPECT_EQ(error.Message(), "Index 5 is out of range of '4' Length.");
    EXPECT_EQ(record.Row(0), (std::vector<Rgb>{Gray(10), Gray(20), kUntouchedRgb}));
}

TEST(BitmapRows, SetBitsAreBlackMostSignificantBitFirst) {
    DecoderRecord record(RowDecodeType_Bitmap, Rectangle{0, 0, 8, 1}, 8, 1);
    record.SetPlane(0, {0xA0});
    record.Run();
    EXPECT_EQ(record.Row(0), (std::vector<Rgb>{kBlack, kWhite, kBlack, kWhite, kWhite, kWhite, kWhite, kWhite}));
}

TEST(BitmapRows, RowsFollowEachOtherBitByBitAcrossByteBoundaries) {
    // Width 10: row 1 starts at bit 10 (byte 1, mask 0x20) and ends at bit 19 inside byte 2;
    // row 2 starts at bit 20 (byte 2, mask 0x08).
    const std::vector<uint8_t> bits = {0b11000000, 0b01100101, 0b10011010, 0b00111100};
    DecoderRecord record(RowDecodeType_Bitmap, Rectangle{0, 0, 10, 3}, 10, 3);
    record.SetPlane(0, bits);
    record.Run();
    auto row = [](const char* pattern) {
        std::vector<Rgb> pixels;
        for (const char* p = pattern; *p != 0; ++p) pixels.push_back(*p == '1' ? kBlack : kWhite);
        return pixels;
    };
    // bit string: 11000000 01100101 10011010 00111100
    EXPECT_EQ(record.Row(0), row("1100000001"));
    EXPECT_EQ(record.Row(1), row("1001011001"));
    EXPECT_EQ(record.Row(2), row("1010001111"));
}

TEST(BitmapRows, ShortPlaneReportsTheByteIndex) {
    DecoderRecord record(RowDecodeType_Bitmap, Rectangle{0, 0, 10, 2}, 10, 2);
    record.SetPlane(0, {0xFF, 0xFF});  // row 1 runs from bit 10 into byte 2 at bit 16
    const host::LiroError error = record.RunError();
    EXPECT_EQ(error.Message(), "Index 2 is out of range of '2' Length.");
    const std::vector<Rgb> row1 = record.Row(1);
    EXPECT_EQ(std::vector<Rgb>(row1.begin(), row1.begin() + 6), std::vector<Rgb>(6, kBlack));
    EXPECT_EQ(std::vector<Rgb>(row1.begin() + 6, row1.end()), std::vector<Rgb>(4, kUntouchedRgb));
}

std::vector<uint8_t> Palette() {
    std::vector<uint8_t> palette(768);
    for (int n = 0; n < 256; ++n) {
        palette[n] = static_cast<uint8_t>(n);
        palette[256 + n] = static_cast<uint8_t>(255 - n);
        palette[512 + n] = static_cast<uint8_t>(n * 3);
    }
    palette[3] = 10, palette[256 + 3] = 20, palette[512 + 3] = 30;
    return palette;
}

TEST(IndexedRows, EachPixelLooksUpItsOwnPaletteEntry) {
    DecoderRecord record(RowDecodeType_Indexed, Rectangle{0, 0, 6, 1}, 6, 1);
    record.SetPlane(0, {3, 4, 0, 1, 2, 255});
    record.SetPalette(Palette());
    record.Run();
    EXPECT_EQ(record.Row(0), (std::vector<Rgb>{{10, 20, 30}, {4, 251, 12}, {0, 255, 0}, {1, 254, 3}, {2, 253, 6},
                                               {255, 0, 253}}));
}

TEST(IndexedRows, ShortPaletteFailsAtTheFirstLookupPastItsEnd) {
    std::vector<uint8_t> palette = Palette();
    palette.resize(767);
    DecoderRecord record(RowDecodeType_Indexed, Rectangle{0, 0, 3, 1}, 3, 1);
    record.SetPlane(0, {3, 255, 4});
    record.SetPalette(palette);
    const host::LiroError error = record.RunError();
    EXPECT_EQ(error.TypeName(), "System.IndexOutOfRangeException");
    EXPECT_EQ(error.Message(), "Index 767 is out of range of '767' Length.");
    // Entry 255's blue is byte 767: the pixel fails before its write, the next one is not reached.
    EXPECT_EQ(record.Row(0), (std::vector<Rgb>{{10, 20, 30}, kUntouchedRgb, kUntouchedRgb}));
}

}  // namespace
}  // namespace liro::test
