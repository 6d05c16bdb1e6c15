#include "Pattern.h"

#include <algorithm>
#include <cmath>

#include "psd/ByteReader.h"
#include "psd/PackBits.h"
#include "psd/Text.h"

namespace liro::draw {
namespace {

// Patterns are the editor's tiles: a few thousand pixels on a side at most. Larger records are
// taken as damage rather than allocated.
constexpr int64_t kMostPatternPixels = int64_t{1} << 24;

struct Plane {
    int32_t depth = 0;
    std::vector<uint8_t> bytes;  // one byte per pixel (the high byte of 16-bit samples)
};

[[noreturn]] void Fail(psd::ByteReader& data, const std::string& problem) { data.Fail(psd::ReadErrorKind::Malformed, problem); }

// One channel of the array: written flag, length, then depth, rectangle, depth, compression and
// the samples. An unwritten or empty channel gives an empty plane.
Plane ReadPlane(psd::ByteReader& data, int32_t width, int32_t height) {
    Plane plane;
    if (data.U32("pattern channel written flag") == 0) return plane;
    const uint32_t length = data.U32("pattern channel length");
    if (length == 0) return plane;
    psd::ByteReader channel = data.Sub(length, "pattern channel", "pattern channel");
    channel.U32("pattern channel depth");
    const int32_t top = channel.I32("pattern channel rectangle"), left = channel.I32("pattern channel rectangle");
    const int32_t bottom = channel.I32("pattern channel rectangle"), right = channel.I32("pattern channel rectangle");
    plane.depth = channel.U16("pattern channel sample depth");
    const uint8_t compression = channel.U8("pattern channel compression");
    if (int64_t{bottom} - top != height || int64_t{right} - left != width)
        Fail(channel, "channel rectangle differs from the pattern's " + std::to_string(width) + " x " + std::to_string(height));
    if (plane.depth != 8 && plane.depth != 16) Fail(channel, "pattern sample depth " + std::to_string(plane.depth));
    const size_t sampleBytes = plane.depth / 8;
    const size_t rowBytes = static_cast<size_t>(width) * sampleBytes;
    std::vector<uint8_t> row(rowBytes);
    plane.bytes.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    std::vector<uint16_t> counts;
    if (compression == 1) {
        channel.Need(uint64_t{2} * static_cast<uint64_t>(height), "pattern RLE row counts");
        for (int32_t y = 0; y < height; ++y) counts.push_back(channel.U16("pattern RLE row count"));
    } else if (compression != 0) {
        Fail(channel, "pattern compression " + std::to_string(compression));
    }
    for (int32_t y = 0; y < height; ++y) {
        if (compression == 1) {
            const uint8_t* packed = channel.Bytes(counts[y], "pattern RLE row");
            if (psd::UnpackBitsRow(packed, counts[y], row.data(), rowBytes).result != psd::PackBitsResult::Complete)
                Fail(channel, "pattern RLE row " + std::to_string(y) + " does not unpack to its width");
        } else {
            std::copy_n(channel.Bytes(rowBytes, "pattern row"), rowBytes, row.data());
        }
        for (int32_t x = 0; x < width; ++x) plane.bytes[static_cast<size_t>(y) * width + x] = row[x * sampleBytes];
    }
    return plane;
}

Pattern ReadRecord(psd::ByteReader& record) {
    Pattern pattern;
    const uint32_t version = record.U32("pattern version");
    if (version != 1) Fail(record, "pattern version " + std::to_string(version));
    const uint32_t mode = record.U32("pattern colour mode");
    pattern.height = record.U16("pattern height");
    pattern.width = record.U16("pattern width");
    const uint32_t units = record.U32("pattern name length");
    const uint8_t* name = record.Bytes(uint64_t{units} * 2, "pattern name");
    pattern.name = psd::Utf16BeToUtf8(name, units);
    while (!pattern.name.empty() && pattern.name.back() == '\0') pattern.name.pop_back();
    const uint8_t idLength = record.U8("pattern id length");
    pattern.id = std::string(reinterpret_cast<const char*>(record.Bytes(idLength, "pattern id")), idLength);
    std::vector<uint8_t> palette;
    if (mode == static_cast<uint32_t>(psd::ColorMode::Indexed)) {
        const uint8_t* table = record.Bytes(768, "pattern colour table");
        palette.assign(table, table + 768);
        record.Skip(4, "pattern colour table count");
    }
    const uint32_t arrayVersion = record.U32("pattern pixel array version");
    if (arrayVersion != 3) Fail(record, "pattern pixel array version " + std::to_string(arrayVersion));
    psd::ByteReader array = record.Sub(record.U32("pattern pixel array length"), "pattern pixel array", "pattern pixel array");
    const int32_t top = array.I32("pattern rectangle"), left = array.I32("pattern rectangle");
    const int32_t bottom = array.I32("pattern rectangle"), right = array.I32("pattern rectangle");
    const int64_t width = int64_t{right} - left, height = int64_t{bottom} - top;
    if (width <= 0 || height <= 0 || width * height > kMostPatternPixels)
        Fail(array, "pattern rectangle of " + std::to_string(width) + " x " + std::to_string(height));
    pattern.width = static_cast<int32_t>(width);
    pattern.height = static_cast<int32_t>(height);
    const uint32_t channelCount = array.U32("pattern channel count");
    if (channelCount > 56) Fail(array, "pattern channel count " + std::to_string(channelCount));
    // The colour channels, then a user mask and the sheet's transparency.
    std::vector<Plane> planes;
    for (uint32_t c = 0; c < channelCount + 2 && array.Remaining() >= 4; ++c)
        planes.push_back(ReadPlane(array, pattern.width, pattern.height));
    const auto colourPlanes = [&](size_t needed) {
        if (planes.size() < needed) Fail(array, std::to_string(planes.size()) + " channels for colour mode " + std::to_string(mode));
        for (size_t c = 0; c < needed; ++c)
            if (planes[c].bytes.empty()) Fail(array, "colour channel " + std::to_string(c) + " not written");
    };
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    pattern.pixels.assign(pixels, Color32{0, 0, 0, 255});
    switch (static_cast<psd::ColorMode>(mode)) {
        case psd::ColorMode::Rgb:
            colourPlanes(3);
            for (size_t i = 0; i < pixels; ++i) pattern.pixels[i] = Color32{planes[0].bytes[i], planes[1].bytes[i], planes[2].bytes[i], 255};
            break;
        case psd::ColorMode::Grayscale:
        case psd::ColorMode::Duotone:
            colourPlanes(1);
            for (size_t i = 0; i < pixels; ++i) pattern.pixels[i] = Color32{planes[0].bytes[i], planes[0].bytes[i], planes[0].bytes[i], 255};
            break;
        case psd::ColorMode::Indexed:
            colourPlanes(1);
            for (size_t i = 0; i < pixels; ++i) {
                const uint8_t index = planes[0].bytes[i];
                pattern.pixels[i] = Color32{palette[index], palette[256 + index], palette[512 + index], 255};
            }
            break;
        case psd::ColorMode::Cmyk:
            colourPlanes(4);
            for (size_t i = 0; i < pixels; ++i) {
                // Stored as the document's planes are: 255 no ink. The CMYK decoder's products.
                const int k = planes[3].bytes[i];
                const auto channel = [k](int v) { return static_cast<uint8_t>(k - (255 - v) * k / 255); };
                pattern.pixels[i] = Color32{channel(planes[0].bytes[i]), channel(planes[1].bytes[i]), channel(planes[2].bytes[i]), 255};
            }
            break;
        default: Fail(array, "pattern colour mode " + std::to_string(mode) + " is not drawn");
    }
    // The sheet's transparency, when written, is the last plane.
    const size_t colourCount = mode == static_cast<uint32_t>(psd::ColorMode::Cmyk) ? 4 : mode == static_cast<uint32_t>(psd::ColorMode::Rgb) ? 3 : 1;
    if (planes.size() == channelCount + 2 && planes.back().bytes.size() == pixels && planes.size() - 1 >= colourCount)
        for (size_t i = 0; i < pixels; ++i) pattern.pixels[i].a = planes.back().bytes[i];
    return pattern;
}

}  // namespace

std::map<std::string, Pattern> ReadPatterns(const psd::Document& document, std::vector<std::string>& warnings) {
    std::map<std::string, Pattern> patterns;
    for (const psd::InformationArea& area : document.information) {
        if (area.key != "Patt" && area.key != "Pat2" && area.key != "Pat3") continue;
        const std::string place = "patterns ('" + area.key + "')";
        psd::ByteReader block = psd::AreaOf(document, area, place);
        while (block.Remaining() >= 4) {
            const uint64_t start = block.Position();
            const uint32_t length = block.U32("pattern length");
            if (length == 0) break;
            std::string cut;
            psd::ByteReader record = block.SubUpTo(length, place, "pattern", cut);
            try {
                Pattern pattern = ReadRecord(record);
                if (!cut.empty()) throw psd::ReadError(psd::ReadErrorKind::Truncated, document.name, place + ": " + cut);
                patterns.emplace(pattern.id, std::move(pattern));
            } catch (const psd::ReadError& failure) {
                warnings.push_back(place + ": pattern at offset " + std::to_string(start) + " skipped: " + failure.Detail());
            }
            block.SkipUpTo((4 - (block.Position() - start) % 4) % 4);  // records are padded to 4 bytes
        }
    }
    return patterns;
}

Color32 SamplePattern(const Pattern& pattern, const PatternPlacement& placement, double x, double y) {
    if (pattern.width <= 0 || pattern.height <= 0) return Color32{0, 0, 0, 0};
    const double scale = placement.scale > 1e-6 ? placement.scale : 1e-6;
    const double u = std::floor((x + 0.5 - placement.phaseX) / scale), v = std::floor((y + 0.5 - placement.phaseY) / scale);
    const auto wrap = [](double value, int32_t size) {
        const double wrapped = std::fmod(value, static_cast<double>(size));
        return static_cast<int32_t>(wrapped < 0 ? wrapped + size : wrapped) % size;
    };
    return pattern.pixels[static_cast<size_t>(wrap(v, pattern.height)) * pattern.width + wrap(u, pattern.width)];
}

}  // namespace liro::draw
