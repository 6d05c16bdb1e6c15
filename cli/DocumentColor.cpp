#include "DocumentColor.h"

#include <lcms2.h>
#include <zlib.h>

#include <cmath>
#include <stdexcept>

namespace liro::cli {

// One Little CMS transform from the document's profile to sRGB, on 8-bit pixels with their alpha
// copied through. Built without a cache, so that threads may share it.
class SrgbConversion {
public:
    SrgbConversion(std::span<const uint8_t> profile, bool gray) : gray_(gray) {
        cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
        if (source == nullptr) throw std::runtime_error("--to-srgb: the document's colour profile cannot be read");
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        // Relative colorimetric with black point compensation: what the editor shows by default.
        transform_ = cmsCreateTransform(source, gray ? TYPE_GRAY_8 : TYPE_RGBA_8, srgb, TYPE_RGBA_8,
                                        INTENT_RELATIVE_COLORIMETRIC,
                                        cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE | (gray ? 0 : cmsFLAGS_COPY_ALPHA));
        cmsCloseProfile(source);
        cmsCloseProfile(srgb);
        if (transform_ == nullptr)
            throw std::runtime_error("--to-srgb: the document's colour profile cannot be converted to sRGB");
    }
    ~SrgbConversion() { cmsDeleteTransform(transform_); }
    SrgbConversion(const SrgbConversion&) = delete;
    SrgbConversion& operator=(const SrgbConversion&) = delete;

    void Apply(std::span<Color32> pixels) const {
        if (!gray_) {
            cmsDoTransform(transform_, pixels.data(), pixels.data(), static_cast<cmsUInt32Number>(pixels.size()));
            return;
        }
        // The library gives gray as r = g = b; the profile describes that one value.
        constexpr size_t kChunk = 4096;
        uint8_t values[kChunk];
        for (size_t start = 0; start < pixels.size(); start += kChunk) {
            const size_t count = std::min(kChunk, pixels.size() - start);
            for (size_t i = 0; i < count; ++i) values[i] = pixels[start + i].r;
            std::vector<Color32> converted(count);
            cmsDoTransform(transform_, values, converted.data(), static_cast<cmsUInt32Number>(count));
            for (size_t i = 0; i < count; ++i) {
                converted[i].a = pixels[start + i].a;
                pixels[start + i] = converted[i];
            }
        }
    }

private:
    cmsHTRANSFORM transform_ = nullptr;
    bool gray_;
};

namespace {

void PutBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

struct ProfileFacts {
    bool readable = false;
    cmsColorSpaceSignature space = cmsSigRgbData;
    std::string description;
};

ProfileFacts ReadProfile(std::span<const uint8_t> profile) {
    ProfileFacts facts;
    cmsHPROFILE handle = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    if (handle == nullptr) return facts;
    facts.readable = true;
    facts.space = cmsGetColorSpace(handle);
    char text[256] = {};
    if (cmsGetProfileInfoASCII(handle, cmsInfoDescription, "en", "US", text, sizeof text) > 0) facts.description = text;
    cmsCloseProfile(handle);
    return facts;
}

bool IsSrgb(const ProfileFacts& facts) {
    return facts.space == cmsSigRgbData && facts.description.find("sRGB") != std::string::npos;
}

// sRGB, perceptual intent: the pixels are sRGB.
PngChunk SrgbChunk() { return PngChunk{"sRGB", {0}}; }

// iCCP: a Latin-1 name of 1 to 79 characters, a NUL, compression method 0, the zlib-compressed profile.
PngChunk IccpChunk(std::span<const uint8_t> profile, const std::string& description) {
    std::string name;
    for (const char c : description)
        if (c >= 0x20 && c < 0x7f && !(c == ' ' && (name.empty() || name.back() == ' '))) name += c;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) name = "ICC profile";
    name.resize(std::min<size_t>(name.size(), 79));
    PngChunk chunk{"iCCP", std::vector<uint8_t>(name.begin(), name.end())};
    chunk.data.push_back(0);
    chunk.data.push_back(0);
    uLongf length = compressBound(static_cast<uLong>(profile.size()));
    std::vector<uint8_t> compressed(length);
    if (compress2(compressed.data(), &length, profile.data(), static_cast<uLong>(profile.size()), 9) != Z_OK)
        throw std::runtime_error("PNG: the colour profile cannot be compressed");
    chunk.data.insert(chunk.data.end(), compressed.begin(), compressed.begin() + static_cast<ptrdiff_t>(length));
    return chunk;
}

// pHYs: pixels per metre across and down, unit 1 (the metre).
PngChunk PhysChunk(double pixelsPerInchX, double pixelsPerInchY) {
    PngChunk chunk{"pHYs", {}};
    PutBigEndian32(chunk.data, static_cast<uint32_t>(std::lround(pixelsPerInchX / 0.0254)));
    PutBigEndian32(chunk.data, static_cast<uint32_t>(std::lround(pixelsPerInchY / 0.0254)));
    chunk.data.push_back(1);
    return chunk;
}

}  // namespace

void DocumentColor::Apply(layers::Image& image) const {
    if (conversion) conversion->Apply(image.pixels);
}

DocumentColor ColorOfDocument(const psd::Document& document, bool toSrgb) {
    DocumentColor color;
    const std::span<const uint8_t> profile = document.iccProfile;
    const ProfileFacts facts = profile.empty() ? ProfileFacts{} : ReadProfile(profile);
    // The library gives RGB and grayscale documents' samples as they are: the document's own
    // profile describes them. Other modes come out of the library's own conversion to RGB.
    const bool rgb = document.mode == psd::ColorMode::Rgb;
    const bool gray = document.mode == psd::ColorMode::Grayscale;
    const bool describes = facts.readable && ((rgb && facts.space == cmsSigRgbData) || (gray && facts.space == cmsSigGrayData));
    if (toSrgb) {
        if (describes && !IsSrgb(facts)) {
            color.conversion = std::make_shared<const SrgbConversion>(profile, gray);
            color.note = "converted from \"" + facts.description + "\" to sRGB";
        } else if (describes) {
            color.note = "already sRGB";
        } else if (profile.empty()) {
            color.note = "no colour profile: the pixels are taken as sRGB";
        } else {
            color.note = "the colour profile does not describe the library's pixels of this colour mode: the pixels are taken as sRGB";
        }
        color.chunks.push_back(SrgbChunk());
    } else if (describes && rgb) {
        color.chunks.push_back(IsSrgb(facts) ? SrgbChunk() : IccpChunk(profile, facts.description));
    }
    if (document.pixelsPerInchX > 0 && document.pixelsPerInchY > 0)
        color.chunks.push_back(PhysChunk(document.pixelsPerInchX, document.pixelsPerInchY));
    return color;
}

}  // namespace liro::cli
