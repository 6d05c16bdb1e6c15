#include "AdditionalInformation.h"

#include "Failure.h"

namespace liro::psd {
namespace {

constexpr uint64_t kBlockHeaderBytes = 12;

// Keys whose length field PSB widens to 8 bytes.
bool HasWideLength(const uint8_t* key) {
    static constexpr const char* kWideKeys[] = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                                "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};
    for (const char* wide : kWideKeys)
        if (std::memcmp(key, wide, 4) == 0) return true;
    return false;
}

}  // namespace

std::optional<InformationBlock> NextBlock(ByteReader& area, bool large) {
    const uint8_t* file = area.FileBytes();
    for (int padding = 0; padding < 3 && area.Remaining() > 0 && file[area.Position()] == 0; ++padding)
        area.Skip(1, "padding");
    if (area.Remaining() < kBlockHeaderBytes) {
        area.SkipUpTo(area.Remaining());
        return std::nullopt;
    }
    const uint8_t* signature = area.Bytes(4, "block signature");
    if (std::memcmp(signature, "8BIM", 4) != 0 && std::memcmp(signature, "8B64", 4) != 0)
        area.Fail(ReadErrorKind::BadSignature, "block signature is \"" + QuotedKey(signature).substr(1, 4) + "\", not \"8BIM\" or \"8B64\"");
    InformationBlock block{{}, area};
    std::memcpy(block.key, area.Bytes(4, "block key"), 4);
    std::string name = "additional information " + QuotedKey(block.key);
    uint64_t length = area.Length(large && HasWideLength(block.key), name + " length");
    std::string place = area.Place() + ": " + name;
    ByteReader data = area.Sub(length, name, name);
    data.SetPlace(place);
    block.data = data;
    return block;
}

}  // namespace liro::psd
