#include "ColorLookup.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "psd/Descriptor.h"
#include "ReadFields.h"

namespace liro::adjust {
namespace {

constexpr int kLargestCube = 256;

class NoChange final : public compose::Adjustment {
public:
    void Apply(float*, int32_t) const override {}
};

class ColorLookup final : public compose::Adjustment {
public:
    explicit ColorLookup(Lookup3D lookup) : lookup_(std::move(lookup)) {}

    void Apply(float* rgba, int32_t count) const override {
        const int n = lookup_.size;
        const float scale = static_cast<float>(n - 1);
        for (int32_t i = 0; i < count; ++i) {
            float* pixel = rgba + 4 * i;
            int base[3];
            float fraction[3];
            for (int c = 0; c < 3; ++c) {
                const float position = std::clamp(pixel[c], 0.0f, 1.0f) * scale;
                base[c] = std::min(n - 2, static_cast<int>(position));
                fraction[c] = position - static_cast<float>(base[c]);
            }
            float out[3] = {0, 0, 0};
            for (int corner = 0; corner < 8; ++corner) {
                float weight = 1;
                size_t index = 0, stride = 1;
                for (int c = 0; c < 3; ++c) {
                    const int step = corner >> c & 1;
                    weight *= step ? fraction[c] : 1 - fraction[c];
                    index += static_cast<size_t>(base[c] + step) * stride;
                    stride *= static_cast<size_t>(n);
                }
                for (int c = 0; c < 3; ++c) out[c] += weight * lookup_.table[3 * index + static_cast<size_t>(c)];
            }
            for (int c = 0; c < 3; ++c) pixel[c] = std::clamp(out[c], 0.0f, 1.0f);
        }
    }

private:
    Lookup3D lookup_;
};

std::string_view NextLine(std::string_view& text) {
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

bool Numbers(std::string_view line, float* values, int count) {
    for (int i = 0; i < count; ++i) {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), values[i]);
        if (error != std::errc()) return false;
        line.remove_prefix(static_cast<size_t>(end - line.data()));
    }
    return true;
}

}  // namespace

Lookup3D ParseCube(std::string_view text, const psd::ByteReader& place) {
    Lookup3D lookup;
    size_t expected = 0;
    while (!text.empty()) {
        const std::string_view line = NextLine(text);
        if (line.empty() || line.front() == '#') continue;
        if (line.starts_with("LUT_3D_SIZE")) {
            float size = 0;
            if (!Numbers(line.substr(11), &size, 1) || size < 2 || size > kLargestCube || size != std::floor(size))
                place.Fail(psd::ReadErrorKind::Malformed, "colour lookup table: LUT_3D_SIZE not 2 to 256");
            lookup.size = static_cast<int>(size);
            expected = static_cast<size_t>(lookup.size) * lookup.size * lookup.size * 3;
            lookup.table.reserve(expected);
            continue;
        }
        float rgb[3];
        if (!Numbers(line, rgb, 3)) continue;  // keywords the table does not need (TITLE, DOMAIN_*)
        if (lookup.size == 0 || lookup.table.size() >= expected)
            place.Fail(psd::ReadErrorKind::Malformed, "colour lookup table: entries before LUT_3D_SIZE or past its count");
        lookup.table.insert(lookup.table.end(), rgb, rgb + 3);
    }
    if (lookup.size == 0 || lookup.table.size() != expected)
        place.Fail(psd::ReadErrorKind::Malformed, "colour lookup table: " + std::to_string(lookup.table.size() / 3) +
                                                      " entries where LUT_3D_SIZE asks for " + std::to_string(expected / 3));
    return lookup;
}

std::shared_ptr<const compose::Adjustment> ReadColorLookup(psd::ByteReader& data) {
    const uint16_t version = data.U16("colour lookup version");
    if (version != 1) data.Fail(psd::ReadErrorKind::Unsupported, "colour lookup version " + std::to_string(version));
    const psd::Descriptor descriptor = psd::ReadVersionedDescriptor(data);
    const std::string type = descriptor.EnumOr("lookupType", "");
    if (type.empty()) return std::make_shared<NoChange>();
    const std::string name = descriptor.TextOr("NM  ", descriptor.TextOr("LUT3DFileName", ""));
    if (type != "3DLUT")
        data.Fail(psd::ReadErrorKind::Unsupported, "colour lookup through the profile '" + name + "' (" + type +
                                                       "), which needs a colour management engine");
    const std::string format = descriptor.EnumOr("LUTFormat", "LUTFormatCUBE");
    const psd::DescriptorValue* file = descriptor.Find("LUT3DFileData");
    if (file == nullptr || file->data.empty())
        data.Fail(psd::ReadErrorKind::Unsupported, "colour lookup '" + name + "' without its table in the file");
    if (format != "LUTFormatCUBE")
        data.Fail(psd::ReadErrorKind::Unsupported, "colour lookup '" + name + "' in the table format " + format);
    const std::string_view text(reinterpret_cast<const char*>(file->data.data()), file->data.size());
    return MakeColorLookup(ParseCube(text, data));
}

std::shared_ptr<const compose::Adjustment> MakeColorLookup(Lookup3D lookup) {
    return std::make_shared<ColorLookup>(std::move(lookup));
}

}  // namespace liro::adjust
