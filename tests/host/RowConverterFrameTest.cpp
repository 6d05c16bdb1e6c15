// What every row converter shares, shown for each decode type: the working pixel is read first
// (also for an empty row), the planes are read in the converter's order before the pixel is
// written, every pixel of a row takes the alpha of the row's first pixel, and 16-bit samples count
// only by their byte at offset 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DecoderRecord.h"
#include "layers/DecodeTypes.h"

namespace liro::test {
namespace {

struct DecodeTypeCase {
    std::string name;
    int32_t decodeType;
    int32_t byteDepth;
    int planeCount;     // colour channels read, from ColorChannel0 on
    bool usesPalette;   // reads ColorModeData
    bool bitPlanes;     // one bit per sample
    std::vector<std::string> pixelAccesses;  // the reads of one pixel, in order
};

// Every decode type from the host-side table at its first byte depth, with the reads one pixel
// makes as this test expects them.
const std::vector<DecodeTypeCase>& DecodeTypes() {
    static const std::vector<DecodeTypeCase> cases = [] {
        std::vector<DecodeTypeCase> types;
        for (const layers::DecodeTypeFacts& facts : layers::kDecodeTypes) {
            std::vector<std::string> reads;
            for (int c = 0; c < facts.colorPlanes; ++c) reads.push_back("R ch" + std::to_string(c));
            if (facts.readsPalette) reads.insert(reads.end(), 3, "R palette");
            types.push_back({std::string(facts.name), facts.type, facts.byteDepths[0], facts.colorPlanes,
                             facts.readsPalette, facts.bitPlanes, reads});
        }
        return types;
    }();
    return cases;
}

// A record of the case's type whose planes hold valid samples for every pixel of `rect`.
DecoderRecord MakeRecord(const DecodeTypeCase& type, Rectangle rect, int32_t dstWidth, int32_t dstHeight) {
    DecoderRecord record(type.decodeType, rect, dstWidth, dstHeight, type.byteDepth);
    const size_t samples = static_cast<size_t>(rect.Width) * rect.Height;
    for (int c = 0; c < type.planeCount; ++c) {
        if (type.byteDepth == 4)
            record.SetPlane(c, std::vector<uint8_t>(samples * 4, 0));
        else if (type.bitPlanes)
            record.SetPlane(c, std::vector<uint8_t>((samples + 7) / 8, 0x5A));
        else
            record.SetPlane(c, std::vector<uint8_t>(samples, static_cast<uint8_t>(40 * c + 7)));
    }
    if (type.usesPalette) record.SetPalette(std::vector<uint8_t>(768, 9));
    return record;
}

TEST(RowConverterFrame, WorkingPixelFirstThenEachPixelsReadsInOrderBeforeItsWrite) {
    for (const DecodeTypeCase& type : DecodeTypes()) {
        DecoderRecord record = MakeRecord(type, Rectangle{0, 0, 2, 1}, 2, 1);
        std::vector<std::string> expected = {"R dst"};
        for (int pixel = 0; pixel < 2; ++pixel) {
            expected.insert(expected.end(), type.pixelAccesses.begin(), type.pixelAccesses.end());
            expected.push_back("W dst");
        }
        EXPECT_EQ(record.RunAndRecordAccesses(), expected) << type.name;
    }
}

TEST(RowConverterFrame, EmptyRowMakesOnlyTheWorkingPixelRead) {
    for (const DecodeTypeCase& type : DecodeTypes()) {
        for (const int32_t width : {0, -3}) {
            DecoderRecord record = MakeRecord(type, Rectangle{1, 0, 0, 2}, 4, 2);
            record.job.Rect.Width = width;
            EXPECT_EQ(record.RunAndRecordAccesses(), (std::vector<std::string>{"R dst", "R dst"}))
                << type.name << " width " << width;
            EXPECT_TRUE(record.AllUntouched()) << type.name;
        }
    }
}

TEST(RowConverterFrame, EmptyRowOutsideTheDestinationStillFailsItsWorkingPixelRead) {
    for (const DecodeTypeCase& type : DecodeTypes()) {
        DecoderRecord record = MakeRecord(type, Rectangle{0, 0, 0, 1}, 4, 2);
        record.job.Rect.Y = 2;  // dstStart 8 in a destination of 8 pixels
        const host::LiroError error = record.RunError();
        EXPECT_EQ(error.TypeName(), "System.IndexOutOfRangeException") << type.name;
        EXPECT_EQ(error.Message(), "Index 8 is out of range of '8' Length.") << type.name;
    }
}

TEST(RowConverterFrame, EveryPixelOfARowTakesTheAlphaOfItsFirstPixel) {
    for (const DecodeTypeCase& type : DecodeTypes()) {
        DecoderRecord record = MakeRecord(type, Rectangle{1, 0, 3, 2}, 5, 2);
        const uint8_t alphaBefore[2][5] = {{0x11, 0x80, 0xFF, 0x00, 0x22}, {0x33, 0x44, 0x55, 0x66, 0x77}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x) record.At(x, y).a = alphaBefore[y][x];
        record.Run();
        const uint8_t alphaAfter[2][5] = {{0x11, 0x80, 0x80, 0x80, 0x22}, {0x33, 0x44, 0x44, 0x44, 0x77}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(record.At(x, y).a, alphaAfter[y][x]) << type.name << " " << x << "," << y;
    }
}

TEST(RowConverterFrame, SixteenBitSamplesCountOnlyByTheirByteAtOffset1) {
    // Two rows of two pixels; the bytes at offset 0 alternate 0xFF and 0x00 and must not matter.
    const std::vector<uint8_t> high[4] = {{0x80, 0x10, 0xC0, 0x03}, {0x80, 0x90, 0x20, 0xFE},
                                          {0x80, 0x7F, 0x01, 0x44}, {0x80, 0xFF, 0x60, 0x99}};
    for (const DecodeTypeCase& type : DecodeTypes()) {
        if (type.byteDepth != 1 || type.bitPlanes) continue;
        const Rectangle rect{0, 0, 2, 2};
        DecoderRecord eightBit = MakeRecord(type, rect, 2, 2);
        DecoderRecord sixteenBit = MakeRecord(type, rect, 2, 2);
        sixteenBit.job.ByteDepth = 2;
        std::vector<uint8_t> palette(768);
        for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7 + i / 256);
        for (int c = 0; c < type.planeCount; ++c) {
            eightBit.SetPlane(c, high[c]);
            std::vector<uint8_t> samples;
            for (size_t i = 0; i < high[c].size(); ++i) {
                samples.push_back(i % 2 == 0 ? 0xFF : 0x00);
                samples.push_back(high[c][i]);
            }
            sixteenBit.SetPlane(c, samples);
        }
        if (type.usesPalette) {
            eightBit.SetPalette(palette);
            sixteenBit.SetPalette(palette);
        }
        eightBit.Run();
        sixteenBit.Run();
        for (int32_t k = 0; k < 2; ++k) EXPECT_EQ(sixteenBit.Row(k), eightBit.Row(k)) << type.name << " row " << k;
        EXPECT_NE(eightBit.Row(0), eightBit.Row(1)) << type.name << ": rows should differ";
    }
}

}  // namespace
}  // namespace liro::test
