#include "LayerEffects.h"

#include <algorithm>
#include <cstring>

namespace liro::psd {
namespace {

// A descriptor item: the key's length (14), the key, the item type, then the boolean's byte.
constexpr uint8_t kMasterSwitch[] = {0, 0, 0, 14, 'm', 'a', 's', 't', 'e', 'r', 'F', 'X', 'S', 'w',
                                     'i', 't', 'c', 'h', 'b', 'o', 'o', 'l'};

}  // namespace

bool ObjectEffectsEnabled(const ByteReader& data) {
    // The switch is a key of the outermost descriptor, a name no nested effect uses, so the first
    // occurrence is the one; walking the whole descriptor would mean reading every item type.
    const uint8_t* begin = data.FileBytes() + data.Position();
    const uint8_t* end = data.FileBytes() + data.End();
    const uint8_t* found = std::search(begin, end, std::begin(kMasterSwitch), std::end(kMasterSwitch));
    if (found == end || end - found <= static_cast<std::ptrdiff_t>(sizeof kMasterSwitch)) return true;
    return found[sizeof kMasterSwitch] != 0;
}

bool LegacyEffectsEnabled(ByteReader data) {
    data.Skip(2, "effects version");
    const uint16_t count = data.U16("effect count");
    for (uint16_t effect = 0; effect < count; ++effect) {
        data.Skip(4, "effect signature");
        const uint8_t* key = data.Bytes(4, "effect key");
        const uint32_t size = data.U32("effect size");
        ByteReader record = data.Sub(size, "effect record", "effect record");
        if (std::memcmp(key, "cmnS", 4) == 0) {
            record.Skip(4, "common state version");
            return record.U8("common state visibility") != 0;
        }
    }
    return true;
}

}  // namespace liro::psd
