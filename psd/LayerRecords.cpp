#include "LayerRecords.h"

#include <cstring>
#include <string_view>

#include "AdditionalInformation.h"
#include "Failure.h"
#include "LayerEffects.h"
#include "Limits.h"
#include "Masks.h"
#include "Text.h"

namespace liro::psd {
namespace {

// Rectangle, channel count, signature, blend key, opacity, clipping, flags, filler, extra length.
constexpr uint64_t kRecordWithoutChannelsBytes = 16 + 2 + 4 + 4 + 4 + 4;
constexpr uint64_t kCompressionFieldBytes = 2;
constexpr uint8_t kHiddenFlag = 1 << 1;

SectionKind SectionKindOf(uint32_t type) {
    switch (type) {
        case 1: return SectionKind::OpenGroup;
        case 2: return SectionKind::ClosedGroup;
        case 3: return SectionKind::GroupEnd;
        default: return SectionKind::Normal;  // 0, and values later versions may add
    }
}

bool Contains(const ByteReader& data, std::string_view text) {
    const std::string_view bytes(reinterpret_cast<const char*>(data.FileBytes() + data.Position()), data.Remaining());
    return bytes.find(text) != std::string_view::npos;
}

// One optional block of the layer's extra data. Throws ReadError when its content is damaged.
void ReadLayerBlock(const InformationBlock& block, Layer& layer, ByteReader& extra) {
    ByteReader data = block.data;
    layer.informationKeys.emplace_back(reinterpret_cast<const char*>(block.key), 4);
    layer.information.push_back(InformationArea{layer.informationKeys.back(), data.Position(), data.Remaining()});
    if (block.Is("luni")) {
        uint32_t units = data.U32("character count");
        const uint8_t* text = data.Bytes(uint64_t{units} * 2, "name");
        layer.name = Utf16BeToUtf8(text, units);
        extra.SetPlace(LayerPlace(layer.index, &layer.name));
    } else if (block.Is("lsct") || block.Is("lsdk")) {
        layer.section = SectionKindOf(data.U32("section type"));
        if (data.Remaining() >= 8 && std::memcmp(data.Bytes(4, "section signature"), "8BIM", 4) == 0)
            layer.sectionBlendMode.assign(reinterpret_cast<const char*>(data.Bytes(4, "section blend key")), 4);
    } else if (block.Is("iOpa")) {
        layer.fillOpacity = data.U8("fill opacity");
    } else if (block.Is("lfx2")) {
        layer.hasEffects = true;
        layer.effectsEnabled = ObjectEffectsEnabled(data);
    } else if (block.Is("lrFX") && !layer.hasEffects) {  // an `lfx2` block, before or after, says more
        layer.hasEffects = true;
        layer.effectsEnabled = LegacyEffectsEnabled(data);
    } else if (block.Is("SoLd") || block.Is("SoLE") || block.Is("PlLd")) {
        layer.hasSmartFilters = layer.hasSmartFilters || Contains(data, "filterFX");
    }
}

void ReadExtraData(ByteReader& extra, Layer& layer, int version) {
    ReadMaskData(extra, layer, version);
    uint32_t rangesLength = extra.U32("blending ranges length");
    extra.Skip(rangesLength, "blending ranges");

    uint8_t nameLength = extra.U8("layer name");
    const uint8_t* name = extra.Bytes(nameLength, "layer name");
    layer.name = Latin1ToUtf8(name, nameLength);
    extra.SkipUpTo((4 - (1 + nameLength) % 4) % 4);  // padded to a multiple of 4 with the length byte
    extra.SetPlace(LayerPlace(layer.index, &layer.name));

    // The blocks are optional: damage to one is a warning on the layer, and the extra data's
    // length still leads to the next record.
    while (std::optional<InformationBlock> block = NextBlock(extra, IsLarge(version), layer.warnings)) {
        try {
            ReadLayerBlock(*block, layer, extra);
        } catch (const ReadError& damage) {
            layer.warnings.push_back(damage.Detail() + "; the block is ignored");
        }
    }
}

// A rectangle whose bottom is above its top, or whose right is left of its left: fill and
// adjustment layers are saved this way, with no pixels (their channels hold only the
// compression field). The layer gets an empty rectangle at its top-left corner.
bool InvertedRectangle(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    return int64_t{bottom} < top || int64_t{right} < left;
}

void ReadRecord(ByteReader& info, Layer& layer, int version) {
    int32_t top = info.I32("layer record"), left = info.I32("layer record");
    int32_t bottom = info.I32("layer record"), right = info.I32("layer record");
    if (InvertedRectangle(top, left, bottom, right)) {
        layer.warnings.push_back(info.Place() + ": rectangle (top " + std::to_string(top) + ", left " +
                                 std::to_string(left) + ", bottom " + std::to_string(bottom) + ", right " +
                                 std::to_string(right) + ") is inverted; the layer has no pixels");
        layer.bounds = Bounds{top, left, top, left};
    } else {
        layer.bounds = CheckedBounds(info, top, left, bottom, right, version, "rectangle");
    }

    uint16_t channelCount = info.U16("layer record");
    const uint64_t entryBytes = IsLarge(version) ? 10 : 6;
    // At most 65535 entries of 10 bytes: no product to check.
    info.Need(channelCount * entryBytes, "channel list");
    layer.channels.resize(channelCount);
    for (ChannelInfo& channel : layer.channels) {
        channel.id = info.I16("channel list");
        channel.dataLength = info.Length(IsLarge(version), "channel list");  // with the compression field, for now
    }

    const uint8_t* signature = info.Bytes(4, "layer record");
    if (std::memcmp(signature, "8BIM", 4) != 0)
        info.Fail(ReadErrorKind::BadSignature,
                  "blend mode signature is \"" + QuotedKey(signature).substr(1, 4) + "\", not \"8BIM\"");
    const uint8_t* blendKey = info.Bytes(4, "layer record");
    layer.blendMode.assign(reinterpret_cast<const char*>(blendKey), 4);
    layer.opacity = info.U8("layer record");
    layer.clipping = info.U8("layer record");
    layer.flags = info.U8("layer record");
    layer.visible = (layer.flags & kHiddenFlag) == 0;
    info.Skip(1, "layer record");

    uint32_t extraLength = info.U32("layer record");
    ByteReader extra = info.Sub(extraLength, "extra data", "extra data");
    ReadExtraData(extra, layer, version);
}

// The channels' data follows the records, layer by layer and channel by channel in record order.
void LocateChannelData(ByteReader& info, Layer& layer) {
    for (ChannelInfo& channel : layer.channels) {
        info.SetPlace(LayerPlace(layer.index, &layer.name) + ": channel " + std::to_string(channel.id));
        uint64_t length = channel.dataLength;
        info.CheckSpan(info.Position(), length, "channel data");
        if (length < kCompressionFieldBytes)
            info.Fail(ReadErrorKind::Malformed,
                      "channel data of " + ByteCount(length) + " has no room for the 2-byte compression field");
        channel.compression = static_cast<Compression>(info.U16("compression field"));
        channel.dataOffset = info.Position();
        channel.dataLength = length - kCompressionFieldBytes;
        info.Skip(channel.dataLength, "channel data");
    }
}

}  // namespace

void ReadLayerInfo(ByteReader& info, Document& document) {
    int16_t count = info.I16("layer count");
    if (count < 0) document.compositeHasTransparency = true;
    const int layerCount = count < 0 ? -int{count} : int{count};
    // At most 32768 records of 34 bytes: no product to check.
    static_assert(uint64_t{32768} * kRecordWithoutChannelsBytes < UINT32_MAX);
    info.Need(layerCount * kRecordWithoutChannelsBytes, "layer records");

    std::vector<Layer> layers(layerCount);
    for (int index = 0; index < layerCount; ++index) {
        layers[index].index = index;
        info.SetPlace(LayerPlace(index, nullptr));
        ReadRecord(info, layers[index], document.version);
    }
    for (Layer& layer : layers) LocateChannelData(info, layer);
    AssignGroupPaths(layers, info);
    document.layers = std::move(layers);
}

}  // namespace liro::psd
