/*
 * Reads the start of the document in file order: ReadHeader first, then
 * ReadColorModeDataAndResources, which carries on with the same reader and relies on the mode
 * already stored. Some fields are stored before they are checked, so a failure can leave the
 * document partly filled. SetPlace names the section that the errors after it report.
 */
#include "Header.h"

#include <cstring>

#include "Failure.h"
#include "ImageResources.h"
#include "Limits.h"

namespace liro::psd {
namespace {

constexpr uint64_t kPaletteBytes = 768;

// The upper limit depends on the version, so the version has to be checked before this is called.
// A side equal to the limit passes.
void CheckSide(const ByteReader& file, const char* name, uint32_t value, int version) {
    if (value == 0) file.Fail(ReadErrorKind::OutOfLimits, std::string(name) + " is 0, not at least 1");
    if (value > MaxSide(version))
        file.Fail(ReadErrorKind::OutOfLimits, std::string(name) + " " + std::to_string(value) + " is past the " +
                                                  FormatName(version) + " limit of " +
                                                  std::to_string(MaxSide(version)));
}

}  // namespace

void ReadHeader(ByteReader& file, Document& document) {
    file.SetPlace("header");
    const uint8_t* signature = file.Bytes(4, "header");
    // The signature is four raw bytes without a terminator, hence memcmp and not a string
    // comparison.
    if (std::memcmp(signature, "8BPS", 4) != 0)
        file.Fail(ReadErrorKind::BadSignature,
                  "signature is \"" + QuotedKey(signature).substr(1, 4) + "\", not \"8BPS\"");
    uint16_t version = file.U16("header");
    if (version != 1 && version != 2)
        file.Fail(ReadErrorKind::Unsupported, "version " + std::to_string(version) + " is neither 1 (PSD) nor 2 (PSB)");
    document.version = version;
    file.Skip(6, "header");  // reserved

    document.channelCount = file.U16("header");
    if (document.channelCount < 1 || document.channelCount > kMaxDocumentChannels)
        file.Fail(ReadErrorKind::OutOfLimits, "channel count " + std::to_string(document.channelCount) +
                                                  " is not between 1 and " + std::to_string(kMaxDocumentChannels));
    // Height comes before width in the file; swapping these reads would transpose the document.
    document.height = file.U32("header");
    document.width = file.U32("header");
    CheckSide(file, "height", document.height, version);
    CheckSide(file, "width", document.width, version);

    document.depth = file.U16("header");
    if (document.depth != 1 && document.depth != 8 && document.depth != 16 && document.depth != 32)
        file.Fail(ReadErrorKind::Unsupported, "depth " + std::to_string(document.depth) + " is not 1, 8, 16 or 32");
    // The cast also takes values that have no enumerator. They still go through the depth checks
    // below: mode 5 with depth 1 fails, and the message calls it "mode 5".
    document.mode = static_cast<ColorMode>(file.U16("header"));
    // One-bit samples are bitmap documents' only, and bitmap documents have nothing else.
    if (document.mode == ColorMode::Bitmap && document.depth != 1)
        file.Fail(ReadErrorKind::Malformed, "bitmap mode needs depth 1, not " + std::to_string(document.depth));
    if (document.mode != ColorMode::Bitmap && document.depth == 1)
        file.Fail(ReadErrorKind::Malformed, "depth 1 is for bitmap mode only, not " + ColorModeName(document.mode));
}

void ReadColorModeDataAndResources(ByteReader& file, Document& document) {
    file.SetPlace("color mode data");
    uint32_t colorLength = file.U32("color mode data length");
    ByteReader colorData = file.Sub(colorLength, "color mode data", "color mode data");
    const uint8_t* colors = colorData.Bytes(colorLength, "color mode data");
    document.colorModeData.assign(colors, colors + colorLength);
    // Other modes may have a section of any length, even 0. For an indexed document 767 bytes
    // fail, while bytes past 768 are kept in colorModeData.
    if (document.mode == ColorMode::Indexed && colorLength < kPaletteBytes)
        file.Fail(ReadErrorKind::Malformed, "color mode data of " + ByteCount(colorLength) + " is short of the " +
                                                std::to_string(kPaletteBytes) + "-byte palette");

    file.SetPlace("image resources");
    uint32_t resourcesLength = file.U32("image resources length");
    // Sub runs before ReadImageResources enters its try block, so an error in cutting out the
    // section is not turned into a warning, as damage inside the section is.
    ReadImageResources(file.Sub(resourcesLength, "image resources", "image resources"), document);
}

}  // namespace liro::psd
