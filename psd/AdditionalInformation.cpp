/*
 * Reads tagged blocks one call at a time: each call moves the caller's `area` past one block and
 * returns its data as a reader of its own. Damage becomes a warning and uses up the rest of
 * `area`, so a loop over NextBlock ends instead of reading from a wrong offset.
 */
#include "AdditionalInformation.h"

#include "Failure.h"

namespace liro::psd {
namespace {

// Signature, key and the 4-byte length; the wider length gets its own check once the key is known.
constexpr uint64_t kBlockHeaderBytes = 12;

// Every other key keeps a 4-byte length in PSB too.
constexpr std::string_view kWideLengthKeys[] = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                                "Alph", "FMsk", "lnk2", "lnk3", "lnkE", "FXid", "FEid",
                                                "FELS", "PxSD", "pths", "extd", "extn", "cinf", "artd"};

}  // namespace

bool HasWideLength(std::string_view key) {
    for (std::string_view wide : kWideLengthKeys)
        if (key == wide) return true;
    return false;
}

std::optional<InformationBlock> NextBlock(ByteReader& area, bool large, std::vector<std::string>& warnings) {
    const uint8_t* file = area.FileBytes();
    // A signature starts with '8', never zero, so this cannot eat into a block.
    for (int padding = 0; padding < 3 && area.Remaining() > 0 && file[area.Position()] == 0; ++padding)
        area.Skip(1, "padding");
    if (area.Remaining() < kBlockHeaderBytes) {
        area.SkipUpTo(area.Remaining());
        return std::nullopt;
    }
    const uint8_t* signature = area.Bytes(4, "block signature");
    if (std::memcmp(signature, "8BIM", 4) != 0 && std::memcmp(signature, "8B64", 4) != 0) {
        warnings.push_back(area.Place() + ": block signature at offset " + std::to_string(area.Position() - 4) +
                           " is \"" + QuotedKey(signature).substr(1, 4) +
                           "\", not \"8BIM\" or \"8B64\"; the rest of the " + area.AreaName() + " is skipped");
        area.SkipUpTo(area.Remaining());
        return std::nullopt;
    }
    // ByteReader has no default constructor, so a copy of `area` fills `data` until the block's
    // own reader exists.
    InformationBlock block{{}, area, {}};
    std::memcpy(block.key, area.Bytes(4, "block key"), 4);
    const std::string_view key(reinterpret_cast<const char*>(block.key), 4);
    std::string name = "additional information " + QuotedKey(block.key);
    const uint64_t lengthBytes = large && HasWideLength(key) ? 8 : 4;
    // With exactly 12 bytes left, 4 remain here: enough for a narrow length, too few for a wide
    // one.
    if (area.Remaining() < lengthBytes) {
        warnings.push_back(area.Place() + ": " + name + " has no room for its " + std::to_string(lengthBytes) +
                           "-byte length; the rest of the " + area.AreaName() + " is skipped");
        area.SkipUpTo(area.Remaining());
        return std::nullopt;
    }
    uint64_t length = area.Length(lengthBytes == 8, name + " length");
    std::string place = area.Place() + ": " + name;
    ByteReader data = area.SubUpTo(length, name, name, block.cut);
    // A cut block is still returned; `area` is then at its end, so the next call returns nothing.
    if (!block.cut.empty()) warnings.push_back(area.Place() + ": " + block.cut + "; read up to there");
    data.SetPlace(place);
    block.data = data;
    return block;
}

}  // namespace liro::psd
