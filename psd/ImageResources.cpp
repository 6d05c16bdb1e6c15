#include "ImageResources.h"

#include <cstring>

#include "Failure.h"

namespace liro::psd {
namespace {

constexpr uint16_t kResolutionInfo = 0x03ED;
constexpr uint32_t kResolutionInfoLength = 16;
constexpr uint16_t kIccProfile = 0x040F;
constexpr uint16_t kVersionInfo = 0x0421;
// Version (4 bytes), then the "has real merged data" byte.
constexpr uint64_t kHasRealMergedDataOffset = 4;

// Editors write "8BIM"; a few older tools wrote these.
bool IsResourceSignature(const uint8_t* signature) {
    for (const char* known : {"8BIM", "MeSa", "AgHg", "PHUT", "DCSR"})
        if (std::memcmp(signature, known, 4) == 0) return true;
    return false;
}

void ReadResource(ByteReader& resources, Document& document) {
    const uint8_t* signature = resources.Bytes(4, "resource signature");
    if (!IsResourceSignature(signature))
        resources.Fail(ReadErrorKind::BadSignature, "resource signature at offset " +
                                                        std::to_string(resources.Position() - 4) + " is \"" +
                                                        QuotedKey(signature).substr(1, 4) + "\", not \"8BIM\"");
    const uint16_t id = resources.U16("resource id");
    const uint8_t nameLength = resources.U8("resource name");
    resources.Skip(nameLength, "resource name");
    resources.SkipUpTo((nameLength + 1) % 2);  // the name, with its length byte, is padded to even
    const uint32_t length = resources.U32("resource length");
    ByteReader data = resources.Sub(length, "resource", "resource " + std::to_string(id));
    resources.SkipUpTo(length % 2);
    document.resources.push_back(InformationArea{std::to_string(id), data.Position(), data.Remaining()});
    if (id == kVersionInfo) {
        data.SetPlace(resources.Place() + ": version information");
        data.Skip(kHasRealMergedDataOffset, "version");
        document.compositeStored = data.U8("has real merged data") != 0;
    } else if (id == kIccProfile) {
        const uint8_t* profile = data.Bytes(length, "ICC profile");
        document.iccProfile.assign(profile, profile + length);
    } else if (id == kResolutionInfo && length >= kResolutionInfoLength) {
        // A block of another size is not the layout known here; the images then carry no
        // resolution, which is all it would change.
        // Each axis: the density in pixels per inch as 16.16 fixed point, whatever unit the editor
        // shows it in, then that unit and the unit of the size (2 bytes each).
        data.SetPlace(resources.Place() + ": resolution");
        document.pixelsPerInchX = data.U32("horizontal resolution") / 65536.0;
        data.Skip(4, "horizontal units");
        document.pixelsPerInchY = data.U32("vertical resolution") / 65536.0;
    }
}

}  // namespace

void ReadImageResources(ByteReader resources, Document& document) {
    try {
        while (resources.Remaining() > 0) ReadResource(resources, document);
    } catch (const ReadError& damage) {
        document.warnings.push_back(damage.Detail() + "; the rest of the image resources is skipped");
    }
}

}  // namespace liro::psd
