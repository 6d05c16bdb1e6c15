#include "Masks.h"

#include <bit>

#include "Failure.h"
#include "Limits.h"

namespace liro::psd {
namespace {

constexpr uint8_t kPositionRelative = 1 << 0;
constexpr uint8_t kDisabled = 1 << 1;
constexpr uint8_t kInvertWhenBlending = 1 << 2;
constexpr uint8_t kRenderedFromOtherData = 1 << 3;
constexpr uint8_t kParametersFollow = 1 << 4;

constexpr uint8_t kUserDensity = 1 << 0;
constexpr uint8_t kUserFeather = 1 << 1;
constexpr uint8_t kVectorDensity = 1 << 2;
constexpr uint8_t kVectorFeather = 1 << 3;

constexpr uint32_t kShortMaskDataBytes = 20;
constexpr uint32_t kLongMaskDataBytes = 36;  // with the real user mask
constexpr uint64_t kRealMaskBytes = 18;  // real flags, real background, rectangle

Bounds ReadBounds(ByteReader& data, int version, const char* name) {
    int32_t top = data.I32(name), left = data.I32(name);
    int32_t bottom = data.I32(name), right = data.I32(name);
    return CheckedBounds(data, top, left, bottom, right, version, name);
}

void ApplyFlags(Mask& mask, uint8_t flags) {
    mask.positionRelativeToLayer = (flags & kPositionRelative) != 0;
    mask.disabled = (flags & kDisabled) != 0;
    mask.invertWhenBlending = (flags & kInvertWhenBlending) != 0;
    mask.fromVectorData = (flags & kRenderedFromOtherData) != 0;
}

double ReadFeather(ByteReader& data) { return std::bit_cast<double>(data.U64("mask feather")); }

// The parameter byte and the values it announces, each given to its mask when there is one.
void ReadParameters(ByteReader& data, Mask* pixelMask, Mask* vectorMask, VectorMaskParameters& vector) {
    uint8_t parameters = data.U8("mask parameters");
    if (parameters & kUserDensity) {
        uint8_t density = data.U8("mask density");
        if (pixelMask) pixelMask->density = density;
    }
    if (parameters & kUserFeather) {
        double feather = ReadFeather(data);
        if (pixelMask) pixelMask->feather = feather;
    }
    if (parameters & kVectorDensity) {
        uint8_t density = data.U8("mask density");
        if (vectorMask) vectorMask->density = density;
        vector.density = density;
    }
    if (parameters & kVectorFeather) {
        double feather = ReadFeather(data);
        if (vectorMask) vectorMask->feather = feather;
        vector.feather = feather;
    }
}

}  // namespace

Bounds CheckedBounds(const ByteReader& reader, int32_t top, int32_t left, int32_t bottom, int32_t right, int version,
                     const char* what) {
    int64_t height = int64_t{bottom} - top, width = int64_t{right} - left;
    std::string rectangle = std::string(what) + " (top " + std::to_string(top) + ", left " + std::to_string(left) +
                            ", bottom " + std::to_string(bottom) + ", right " + std::to_string(right) + ")";
    if (height < 0 || width < 0)
        reader.Fail(ReadErrorKind::Malformed, rectangle + " has a negative or overflowing size");
    int64_t limit = MaxSide(version);
    if (width > limit || height > limit)
        reader.Fail(ReadErrorKind::OutOfLimits, rectangle + " is " + std::to_string(width) + " x " +
                                                    std::to_string(height) + " pixels, past the " +
                                                    FormatName(version) + " limit of " + std::to_string(limit));
    return Bounds{top, left, bottom, right};
}

void ReadMaskData(ByteReader& extra, Layer& layer, int version) {
    uint32_t length = extra.U32("mask data length");
    ByteReader data = extra.Sub(length, "mask data", "mask data");
    data.SetPlace(extra.Place() + ": mask");
    if (length == 0) return;
    if (length < kShortMaskDataBytes)
        data.Fail(ReadErrorKind::Malformed, "mask data of " + ByteCount(length) + " is shorter than the " +
                                                std::to_string(kShortMaskDataBytes) + " of a mask");

    Mask layerMask;
    layerMask.bounds = ReadBounds(data, version, "rectangle");
    layerMask.defaultColor = data.U8("default color");
    uint8_t flags = data.U8("mask flags");
    ApplyFlags(layerMask, flags);

    // Three forms: 20 bytes, whose last two are padding or, when the flags say parameters
    // follow, the parameter byte and one value; under 36 bytes, the parameters right after the
    // flags; 36 bytes and more, the real user mask first.
    std::optional<Mask> userMask;
    if (length == kShortMaskDataBytes && (flags & kParametersFollow) == 0) {
        data.Skip(2, "padding");
    } else if (length >= kLongMaskDataBytes) {
        uint8_t realFlags = data.U8("real mask flags");
        userMask.emplace();
        userMask->defaultColor = data.U8("real user mask background");
        userMask->bounds = ReadBounds(data, version, "real user mask rectangle");
        ApplyFlags(*userMask, realFlags);
    }

    if ((flags & kParametersFollow) != 0 && data.Remaining() > 0) {
        // The user mask's values belong to the pixel mask: the real one when the first mask
        // was rendered from a vector mask, the first otherwise.
        Mask* pixelMask = userMask ? &*userMask : ((flags & kRenderedFromOtherData) ? nullptr : &layerMask);
        Mask* vectorMask = (userMask || (flags & kRenderedFromOtherData)) ? &layerMask : nullptr;
        try {
            ReadParameters(data, pixelMask, vectorMask, layer.vectorMask);
        } catch (const ReadError& damage) {
            // The values that fit are kept; the masks themselves are whole.
            layer.warnings.push_back(damage.Detail() + "; the parameters after it are ignored");
        }
    }
    layer.layerMask = layerMask;
    layer.userMask = userMask;
}

}  // namespace liro::psd
