// Whether a layer's effects are switched on, from its `lfx2` block (effects as a descriptor) or
// its older `lrFX` block. The effects themselves are not read: the tool reports them, it does
// not render them.
#pragma once

#include "AdditionalInformation.h"

namespace liro::psd {

// `lfx2`: the descriptor's `masterFXSwitch`; on when the descriptor has none.
bool ObjectEffectsEnabled(const ByteReader& data);

// `lrFX`: the visible flag of the common state (`cmnS`) record; on when there is none. Throws
// ReadError when the records run past the block.
bool LegacyEffectsEnabled(ByteReader data);

}  // namespace liro::psd
