// Damaged documents: a sound file from the test writer with one field changed, one section cut
// short or one channel's data replaced. Each must end in a ReadError with the message that names
// the file, the place and the problem, whether it shows while reading the structure or while
// decoding a plane; nothing may crash, read out of bounds or allocate what the file cannot justify.
// Damage confined to one layer or one optional block instead reads with a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PsdWriter.h"
#include "psd/ChannelDecoder.h"
#include "psd/Document.h"

namespace liro::test {
namespace {

using psd::Compression;
using Kind = psd::ReadErrorKind;

// Steps of 7 wrap at 256, so Filled(8, 1) is 1, 8, 15 and on to 50. As 7 and 256 share no factor,
// no value repeats within 256 bytes, and the RLE rows made from it hold literals.
std::vector<uint8_t> Filled(size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i * 7);
    return bytes;
}

// Three layers over a 12 x 6 RGB canvas: "Back" raw, "Top" RLE with a layer mask and a `luni`
// name, "Zip" with both ZIP kinds; the composite in RLE.
PsdDocumentPlan GoodPlan(int version) {
    // The cases below address this plan by position: layer 0 is Back, 1 is Top, 2 is Zip.
    // Rectangles are top, left, bottom, right, and the plane sizes follow from them: 6 x 12 is 72
    // bytes, 3 x 7 is 21, 2 x 4 is 8. A change of size or order here changes the expected messages
    // too.
    PsdDocumentPlan plan;
    plan.version = version;
    plan.width = 12;
    plan.height = 6;
    plan.channelCount = 3;

    PsdLayerPlan back;
    back.bounds = {0, 0, 6, 12};
    back.name = "Back";
    for (int16_t id : {0, 1, 2})
        back.channels.push_back({id, Filled(72, static_cast<uint8_t>(id)), Compression::Raw, {}});

    PsdLayerPlan top;
    top.bounds = {1, 2, 4, 9};
    top.name = "Top";
    top.unicodeName = u"Top";
    // The mask has a rectangle of its own, 3 rows by 5 columns, so its channel holds 15 bytes and
    // not Top's 21. It has no real user mask and no parameters; the cases that need them add them
    // in `change`.
    top.mask = PsdMaskPlan{{2, 3, 5, 8}, 255, 0, {}, {}};
    // Id -1 is stored first, so the channel with id 0 sits at index 1 in this layer. TopRows
    // depends on that.
    for (int16_t id : {-1, 0, 1, 2})
        top.channels.push_back({id, Filled(21, static_cast<uint8_t>(id * 3)), Compression::Rle, {}});
    top.channels.push_back({psd::kLayerMaskChannel, std::vector<uint8_t>(15, 200), Compression::Rle, {}});

    PsdLayerPlan zip;
    zip.bounds = {0, 0, 2, 4};
    zip.name = "Zip";
    zip.channels.push_back({0, Filled(8, 1), Compression::Zip, {}});
    zip.channels.push_back({1, Filled(8, 2), Compression::ZipPrediction, {}});
    zip.channels.push_back({2, Filled(8, 3), Compression::ZipPrediction, {}});

    plan.layers = {back, top, zip};
    // Constant planes of 0, 50 and 100, so each 12-byte row packs into a single repeat. The RLE
    // data starts with 18 row counts, 6 for each channel; index 17 is the last row of channel 2,
    // which CompositeRleCountsPastTheData damages.
    for (int channel = 0; channel < 3; ++channel)
        plan.composite.push_back(std::vector<uint8_t>(72, static_cast<uint8_t>(channel * 50)));
    plan.compositeCompression = Compression::Rle;
    return plan;
}

// The same document at 16 bits, its layers in an `Lr16` block.
PsdDocumentPlan SixteenBitPlan(int version) {
    PsdDocumentPlan plan = GoodPlan(version);
    plan.depth = 16;
    plan.layersInDepthBlock = true;
    // Doubling a byte turns 0x12 into the sample 0x1212, the same in both byte orders. The planes
    // grow to twice their length while the rectangles stay, which is what 16 bits a sample needs.
    // It must reach mask channels and composite as well, or their planes would be half the size.
    auto widen = [](std::vector<uint8_t>& plane) {
        std::vector<uint8_t> wide;
        for (uint8_t value : plane) wide.insert(wide.end(), {value, value});
        plane = wide;
    };
    for (PsdLayerPlan& layer : plan.layers)
        for (PsdChannelPlan& channel : layer.channels) widen(channel.plane);
    for (std::vector<uint8_t>& plane : plan.composite) widen(plane);
    return plan;
}

// The reader puts this name at the start of its messages, so the tests build their expected prefix
// from it.
const char* FileName(int version) { return version == 2 ? "doc.psb" : "doc.psd"; }

// Reads the structure, then decodes every plane: the first ReadError, if any.
std::optional<psd::ReadError> FirstReadError(const std::vector<uint8_t>& bytes, int version) {
    // The structure is read first, then the layers' channels are decoded in stored order, then the
    // composite, and the first failure ends the run. A case aimed at the composite therefore needs
    // layers that decode. Exceptions of other types, such as bad_alloc, are not caught here and
    // fail the calling test.
    try {
        const psd::Document document = psd::ReadDocument(bytes, FileName(version));
        for (const psd::Layer& layer : document.layers)
            for (const psd::ChannelInfo& channel : layer.channels) psd::DecodeLayerChannel(document, layer, channel);
        psd::DecodeComposite(document);
    } catch (const psd::ReadError& error) {
        return error;
    }
    return std::nullopt;
}

// The first ReadError's message, or "" for none.
std::string FirstError(const std::vector<uint8_t>& bytes, int version) {
    const std::optional<psd::ReadError> error = FirstReadError(bytes, version);
    return error ? error->what() : "";
}

// The baseline of the damage cases: they alter this plan or its bytes, so their messages can be
// put down to the damage because the untouched document reads in both formats.
TEST(MalformedDocument, TheGoodDocumentReadsAndDecodes) {
    for (int version : {1, 2}) EXPECT_EQ(FirstError(WritePsd(GoodPlan(version)), version), "") << FileName(version);
}

std::string N(uint64_t value) { return std::to_string(value); }

// A damaged document: how the good plan is changed before writing, how the written bytes are
// damaged, and the message expected, all three knowing where the writer put each field.
struct Damage {
    // The steps run in a fixed order: `change` edits the plan, WritePsd writes it and fills the
    // layout, `damage` edits the bytes, and `expected` builds the message from the damaged bytes
    // and the layout. Offsets in messages come from the layout, so they follow when the plan
    // changes size.
    const char* name;
    int version;
    psd::ReadErrorKind kind;
    std::function<void(PsdDocumentPlan&)> change;                                // may be empty
    std::function<void(std::vector<uint8_t>&, const PsdLayout&)> damage;         // may be empty
    std::function<std::string(const std::vector<uint8_t>&, const PsdLayout&)> expected;  // after "doc.psd: "
};

// Keeps the low 32 bits, so signed and unsigned values both work: INT32_MIN is written as 80 00 00
// 00 and 0xFFFFFFFFu as four FF bytes.
void Put32(std::vector<uint8_t>& bytes, uint64_t offset, int64_t value) {
    PutBigEndian(bytes, offset, static_cast<uint32_t>(value), 4);
}

// For messages without offsets or file sizes. The text is copied into the lambda, which runs long
// after this call has returned.
std::function<std::string(const std::vector<uint8_t>&, const PsdLayout&)> Text(std::string text) {
    return [text](const std::vector<uint8_t>&, const PsdLayout&) { return text; };
}

// `channel` is a position in the list, not a channel id. The reference points into the plan and
// lasts until that list is resized.
PsdChannelPlan& Channel(PsdDocumentPlan& plan, int layer, size_t channel) {
    return plan.layers[layer].channels[channel];
}

// The RLE channel 0 of "Top" (7 bytes a row, 3 rows) replaced by hand-written rows.
std::function<void(PsdDocumentPlan&)> TopRows(std::vector<uint16_t> counts, std::vector<uint8_t> rows) {
    // The version is taken from the plan when the change runs, so the same helper writes 2-byte
    // counts for PSD and 4-byte counts for PSB. The captures are copies because the function
    // outlives the arguments.
    return [counts, rows](PsdDocumentPlan& plan) {
        std::vector<uint8_t> encoded(counts.size() * (plan.version == 2 ? 4 : 2));
        const int countBytes = plan.version == 2 ? 4 : 2;
        for (size_t i = 0; i < counts.size(); ++i) PutBigEndian(encoded, i * countBytes, counts[i], countBytes);
        // Nothing here checks the counts against the rows, which lets a case make them disagree.
        // FA d is a sound row of Top: FA is -6, seven copies. With counts 4, 2, 2 the first row is
        // 05 a b c, whose header asks for six literals where three bytes remain. A last row of 01
        // f g 80 yields two bytes and a no-op, so it decodes to 2 bytes of 7.
        encoded.insert(encoded.end(), rows.begin(), rows.end());
        Channel(plan, 1, 1).encoded = encoded;
    };
}

// "Zip" channel 0 (2 x 4 bytes) replaced by these bytes.
std::function<void(PsdDocumentPlan&)> ZipData(std::vector<uint8_t> data) {
    return [data](PsdDocumentPlan& plan) { Channel(plan, 2, 0).encoded = data; };
}

// "Zip" made a square of `side` pixels whose channel 0 keeps its tiny stream (the other two
// channels go): a plane of side x side bytes claimed by a few bytes of data. At 300000 that is
// 90 GB, more than this machine's memory: allocating it first would fail the test with bad_alloc.
std::function<void(PsdDocumentPlan&)> HugeLayer(int32_t side, Compression compression, std::vector<uint8_t> data) {
    // The channel's plane stays empty and `data` supplies its bytes, so the writer needs no buffer
    // of the claimed size either. Sides of 30000 in PSD and 300000 in PSB are within the format's
    // limits, so the rectangle is accepted and the refusal has to come from comparing the data
    // with the plane.
    return [=](PsdDocumentPlan& plan) {
        plan.layers[2].bounds = {0, 0, side, side};
        plan.layers[2].channels.resize(1);
        plan.layers[2].channels[0] = {0, {}, compression, data};
    };
}

// A valid stream of 64 zero bytes, so that the size it inflates to is its one problem. The
// messages ask for its length with size(), because the compressed length is up to the zlib in use.
const std::vector<uint8_t> kTinyZip = ZlibCompress(std::vector<uint8_t>(64, 0));

std::vector<Damage> Damages() {
    using Bytes = std::vector<uint8_t>;
    using L = const PsdLayout&;
    // Each entry gives name, version, kind, change, damage and expected message, with {} for a
    // step that is left out. A length that passes the end of the file is expected as Truncated;
    // one that stays inside the file but leaves the section around it is Malformed.
    return {
        // The header.
        {"WrongSignature", 1, Kind::BadSignature, {}, [](Bytes& b, L) { std::copy_n("XPSD", 4, b.begin()); },
         Text("header: signature is \"XPSD\", not \"8BPS\"")},
        {"WrongVersion", 1, Kind::Unsupported, {}, [](Bytes& b, L l) { PutBigEndian(b, l.version, 3, 2); },
         Text("header: version 3 is neither 1 (PSD) nor 2 (PSB)")},
        {"NoChannels", 1, Kind::OutOfLimits, {}, [](Bytes& b, L l) { PutBigEndian(b, l.channels, 0, 2); },
         Text("header: channel count 0 is not between 1 and 56")},
        {"FiftySevenChannels", 2, Kind::OutOfLimits, {}, [](Bytes& b, L l) { PutBigEndian(b, l.channels, 57, 2); },
         Text("header: channel count 57 is not between 1 and 56")},
        {"ZeroWidth", 1, Kind::OutOfLimits,
         {}, [](Bytes& b, L l) { Put32(b, l.width, 0); }, Text("header: width is 0, not at least 1")},
        {"ZeroHeight", 2, Kind::OutOfLimits, {}, [](Bytes& b, L l) { Put32(b, l.height, 0); },
         Text("header: height is 0, not at least 1")},
        {"WidthPastPsdLimit", 1, Kind::OutOfLimits, {}, [](Bytes& b, L l) { Put32(b, l.width, 30001); },
         Text("header: width 30001 is past the PSD limit of 30000")},
        {"HeightPastPsdLimit", 1, Kind::OutOfLimits, {}, [](Bytes& b, L l) { Put32(b, l.height, 300000); },
         Text("header: height 300000 is past the PSD limit of 30000")},
        {"WidthPastPsbLimit", 2, Kind::OutOfLimits, {}, [](Bytes& b, L l) { Put32(b, l.width, 300001); },
         Text("header: width 300001 is past the PSB limit of 300000")},
        {"HeightPastPsbLimit", 2, Kind::OutOfLimits, {}, [](Bytes& b, L l) { Put32(b, l.height, 0xFFFFFFFFu); },
         Text("header: height 4294967295 is past the PSB limit of 300000")},
        {"UnsupportedDepth", 1, Kind::Unsupported, {}, [](Bytes& b, L l) { PutBigEndian(b, l.depth, 7, 2); },
         Text("header: depth 7 is not 1, 8, 16 or 32")},
        {"BitmapModeAtEightBits", 1, Kind::Malformed, {}, [](Bytes& b, L l) { PutBigEndian(b, l.mode, 0, 2); },
         Text("header: bitmap mode needs depth 1, not 8")},

        // Section lengths.
        {"ColorModeDataPastTheFile", 1, Kind::Truncated,
         {}, [](Bytes& b, L l) { Put32(b, l.colorModeData, 0xFFFFFFFFu); },
         [](const Bytes& b, L l) {
             // Messages give the offset where the content starts, 4 bytes after the length field.
             // The length has to be read as unsigned, or FF FF FF FF would not come out as
             // 4294967295.
             return "color mode data: color mode data of 4294967295 bytes at offset " + N(l.colorModeData + 4) +
                    " runs past the end of the file (" + N(b.size()) + " bytes)";
         }},
        {"IndexedWithoutPalette", 1, Kind::Malformed, [](PsdDocumentPlan& p) { p.mode = psd::ColorMode::Indexed; }, {},
         Text("color mode data: color mode data of 0 bytes is short of the 768-byte palette")},
        {"ImageResourcesPastTheFile", 2, Kind::Truncated,
         {}, [](Bytes& b, L l) { Put32(b, l.imageResources, 0x7FFFFFFF); },
         [](const Bytes& b, L l) {
             return "image resources: image resources of 2147483647 bytes at offset " + N(l.imageResources + 4) +
                    " runs past the end of the file (" + N(b.size()) + " bytes)";
         }},
        {"LayerAndMaskPastTheFile", 2, Kind::Truncated,
         {}, [](Bytes& b, L l) { PutBigEndian(b, l.layerAndMask, 1ull << 62, 8); },
         [](const Bytes& b, L l) {
             // This length takes 8 bytes in PSB, hence the 8 added to reach the content. The value
             // is 4611686018427387904, and an offset added to it still fits in 64 bits, so the
             // case tests the bound and not a wrapped sum.
             return "layer and mask information: layer and mask information of " + N(1ull << 62) + " bytes at offset " +
                    N(l.layerAndMask + 8) + " runs past the end of the file (" + N(b.size()) + " bytes)";
         }},
        {"LayerInfoPastItsSection", 1, Kind::Malformed, {},
         [](Bytes& b, L l) { Put32(b, l.layerInfo, l.layerAndMaskEnd - l.layerInfo); },
         [](const Bytes&, L l) {
             // The content begins 4 bytes after layerInfo, so a length measured from layerInfo
             // itself ends 4 bytes past the section. The composite follows there, so the file does
             // have those bytes and the section's end is the bound that is broken.
             return "layer and mask information: layer information of " + N(l.layerAndMaskEnd - l.layerInfo) +
                    " bytes at offset " + N(l.layerInfo + 4) +
                    " runs past the end of the layer and mask information (byte " +
                    N(l.layerAndMaskEnd) + ")";
         }},
        {"DepthBlockPastItsSection", 2, Kind::Malformed, [](PsdDocumentPlan& p) { p = SixteenBitPlan(2); },
         [](Bytes& b, L l) { PutBigEndian(b, l.depthBlock + 8, l.layerAndMaskEnd - l.depthBlock - 15, 8); },
         [](const Bytes&, L l) {
             // In PSB an Lr16 block has 4 bytes of signature, 4 of key and 8 of length, so its
             // content starts at 16. With a length of end - start - 15 it ends one byte past the
             // section, the smallest overrun there is.
             return "layer and mask information: additional information 'Lr16' of " +
                    N(l.layerAndMaskEnd - l.depthBlock - 15) + " bytes at offset " +
                    N(l.depthBlock + 16) + " runs past the end of the layer and mask information (byte " +
                    N(l.layerAndMaskEnd) + ")";
         }},

        // Layer records.
        {"LayerCountTheSectionCannotHold", 1, Kind::Truncated,
         {}, [](Bytes& b, L l) { PutBigEndian(b, l.layerCount, 1000, 2); },
         [](const Bytes& b, L l) {
             // The count is held against the bytes left after its own 2, at 34 bytes a record,
             // before a record is read. 1000 layers need 34000 bytes, and the message gives what
             // is missing from that.
             return "layer and mask information: file ends at byte " + N(b.size()) + ", " +
                    N(1000 * 34 - (b.size() - l.layerCount - 2)) + " bytes short of the layer records";
         }},
        {"NegativeLayerCountTheSectionCannotHold", 2, Kind::Truncated, {},
         [](Bytes& b, L l) { PutBigEndian(b, l.layerCount, static_cast<uint16_t>(-32768), 2); },
         [](const Bytes& b, L l) {
             // A negative count stands for its absolute value, and 32768 has no signed 16-bit
             // form, so the reader has to negate in a wider type. The records would need 32768 *
             // 34 = 1114112 bytes.
             return "layer and mask information: file ends at byte " + N(b.size()) + ", " +
                    N(32768 * 34 - (b.size() - l.layerCount - 2)) + " bytes short of the layer records";
         }},
        {"LayerWidthOverflows", 1, Kind::OutOfLimits, {},
         [](Bytes& b, L l) {
             // A record opens with top, left, bottom and right, 4 bytes each, so 4 is left and 12
             // is right. The width is 2147483647 + 2147483648 = 4294967295, which overflows signed
             // 32-bit arithmetic; the expected message needs it computed in a wider type.
             Put32(b, l.layers[1].record + 4, INT32_MIN);
             Put32(b, l.layers[1].record + 12, INT32_MAX);
         },
         Text("layer 1: rectangle (top 1, left -2147483648, bottom 4, right 2147483647) is 4294967295 x 3 pixels, "
              "past the PSD limit of 30000")},
        {"LayerPastPsbLimit", 2, Kind::OutOfLimits, {}, [](Bytes& b, L l) { Put32(b, l.layers[0].record + 8, 300001); },
         Text("layer 0: rectangle (top 0, left 0, bottom 300001, right 12) is 12 x 300001 pixels, past the PSB "
              "limit of 300000")},
        {"ChannelListTheRecordCannotHold", 1, Kind::Truncated, {},
         [](Bytes& b, L l) { PutBigEndian(b, l.layers[2].channelCount, 60000, 2); },
         [](const Bytes& b, L l) {
             // A channel entry takes 6 bytes in PSD, so 60000 of them need 360000. What is left is
             // counted from behind the 2-byte channel count.
             return "layer 2: file ends at byte " + N(b.size()) + ", " +
                    N(60000 * 6 - (b.size() - l.layers[2].channelCount - 2)) + " bytes short of the channel list";
         }},
        {"BlendSignature", 1, Kind::BadSignature, {}, [](Bytes& b, L l) { b[l.layers[0].blendSignature] = 'X'; },
         Text("layer 0: blend mode signature is \"XBIM\", not \"8BIM\"")},
        {"ExtraDataPastTheLayerInfo", 1, Kind::Truncated,
         {}, [](Bytes& b, L l) { Put32(b, l.layers[2].extraLength, 5000); },
         [](const Bytes& b, L l) {
             // The 5000 bytes pass the layer information, the section and the file alike, and the
             // end of the file is the bound the message names.
             return "layer 2: extra data of 5000 bytes at offset " + N(l.layers[2].extraData) +
                    " runs past the end of the file (" + N(b.size()) + " bytes)";
         }},
        {"MaskDataTooShort", 1, Kind::Malformed, {}, [](Bytes& b, L l) { Put32(b, l.layers[1].maskData, 10); },
         Text("layer 1: mask: mask data of 10 bytes is shorter than the 20 of a mask")},
        {"MaskRectangleOverflows", 1, Kind::Malformed, {},
         [](Bytes& b, L l) {
             // The mask data has its 4-byte length in front of the rectangle, so left is at 8 and
             // right at 16, each 4 further than in a layer record. Right minus left does not fit
             // in 32 signed bits, and the message still has to show the four values as stored.
             Put32(b, l.layers[1].maskData + 8, INT32_MAX);
             Put32(b, l.layers[1].maskData + 16, INT32_MIN);
         },
         Text("layer 1: mask: rectangle (top 2, left 2147483647, bottom 5, right -2147483648) has a negative or "
              "overflowing size")},
        {"RealUserMaskRectangleOverflows", 2, Kind::OutOfLimits,
         [](PsdDocumentPlan& p) { p.layers[1].mask->real = PsdRealUserMask{{INT32_MIN, 0, INT32_MAX, 4}, 0, 0}; }, {},
         Text("layer 1: mask: real user mask rectangle (top -2147483648, left 0, bottom 2147483647, right 4) is 4 x "
              "4294967295 pixels, past the PSB limit of 300000")},
        // Channel data.
        {"ChannelLengthPastTheFile", 1, Kind::Truncated, {},
         [](Bytes& b, L l) { Put32(b, l.layers[0].channels[0].lengthField, 0x7FFFFFFF); },
         [](const Bytes& b, L l) {
             // A channel's length counts its 2-byte compression field, so its data starts at that
             // field and not at the pixels.
             return "layer 0 \"Back\": channel 0: channel data of 2147483647 bytes at offset " +
                    N(l.layers[0].channels[0].compression) + " runs past the end of the file (" + N(b.size()) +
                    " bytes)";
         }},
        {"ChannelLengthPastTheLayerInfo", 2, Kind::Malformed, {},
         [](Bytes& b, L l) {
             // This length ends the channel exactly where the layer and mask section ends: inside
             // the file and inside that section, but past the layer information. The case shows
             // that channel data is held to the innermost of the three. The field is 8 bytes wide
             // in PSB.
             const PsdChannelLayout& channel = l.layers[2].channels[2];
             PutBigEndian(b, channel.lengthField, l.layerAndMaskEnd - channel.compression, 8);
         },
         [](const Bytes&, L l) {
             const PsdChannelLayout& channel = l.layers[2].channels[2];
             return "layer 2 \"Zip\": channel 2: channel data of " + N(l.layerAndMaskEnd - channel.compression) +
                    " bytes at offset " + N(channel.compression) +
                    " runs past the end of the layer information (byte " + N(l.layerInfoEnd) + ")";
         }},
        {"ChannelWithoutCompressionField", 1, Kind::Malformed, {},
         [](Bytes& b, L l) { Put32(b, l.layers[0].channels[0].lengthField, 1); },
         Text("layer 0 \"Back\": channel 0: channel data of 1 byte has no room for the 2-byte compression field")},
        {"UnknownCompression", 1, Kind::Unsupported,
         {}, [](Bytes& b, L l) { PutBigEndian(b, l.layers[0].channels[1].compression, 7, 2); },
         Text("layer 0 \"Back\": channel 1: compression 7 is not raw (0), RLE (1), ZIP (2) or ZIP with "
              "prediction (3)")},
        {"RawDataShort", 1, Kind::Truncated, [](PsdDocumentPlan& p) { Channel(p, 0, 2).plane.resize(71); }, {},
         Text("layer 0 \"Back\": channel 2: raw data of 71 bytes is short of the 72 bytes the plane needs")},
        {"UserMaskChannelWithoutRealUserMask", 1, Kind::Malformed,
         [](PsdDocumentPlan& p) { p.layers[1].channels.push_back({psd::kUserMaskChannel, {}, Compression::Raw, {}}); },
         {},
         Text("layer 1 \"Top\": channel -3: the layer has no mask data to give this mask channel its size")},
        {"MaskChannelWithoutMaskData", 1, Kind::Malformed,
         [](PsdDocumentPlan& p) { p.layers[0].channels.push_back({psd::kLayerMaskChannel, {}, Compression::Raw, {}}); },
         {},
         Text("layer 0 \"Back\": channel -2: the layer has no mask data to give this mask channel its size")},

        // RLE.
        {"RleRowOverrunsItsData", 1, Kind::CorruptCompressedData,
         TopRows({4, 2, 2}, {0x05, 'a', 'b', 'c', 0xFA, 'd', 0xFA, 'e'}), {},
         Text("layer 1 \"Top\": channel 0: RLE row 0 runs past its 4 bytes")},
        {"RleRepeatWithoutItsByte", 2, Kind::CorruptCompressedData,
         TopRows({2, 2, 1}, {0xFA, 'd', 0xFA, 'e', 0xFA}), {},
         Text("layer 1 \"Top\": channel 0: RLE row 2 has 1 byte, too few for a row of 7 bytes")},
        {"RleRowCountsPastTheData", 1, Kind::CorruptCompressedData,
         TopRows({2, 2, 9}, {0xFA, 'd', 0xFA, 'e', 0xFA, 'f'}), {},
         Text("layer 1 \"Top\": channel 0: RLE row counts add up to 13 bytes, but the channel has 6")},
        {"RleRowCountTableTooLong", 2, Kind::CorruptCompressedData, TopRows({}, {1, 2}), {},
         Text("layer 1 \"Top\": channel 0: RLE row counts of 3 rows need 12 bytes, but the data has 2")},
        {"RleRowDecodesShort", 1, Kind::CorruptCompressedData,
         TopRows({2, 2, 4}, {0xFA, 'd', 0xFA, 'e', 0x01, 'f', 'g', 0x80}), {},
         Text("layer 1 \"Top\": channel 0: RLE row 2 decodes to 2 bytes, not 7")},
        {"RleRowDecodesLong", 1, Kind::CorruptCompressedData,
         TopRows({2, 4, 2}, {0xFA, 'd', 0xFA, 'e', 0x00, 'x', 0xFA, 'f'}), {},
         Text("layer 1 \"Top\": channel 0: RLE row 1 decodes to more than 7 bytes")},
        {"RleRepeatPastItsData", 1, Kind::CorruptCompressedData,
         TopRows({2, 2, 3}, {0xFA, 'd', 0xFA, 'e', 0x80, 0x80, 0xFA}), {},
         Text("layer 1 \"Top\": channel 0: RLE row 2 runs past its 3 bytes")},
        {"CompositeRleCountsPastTheData", 1, Kind::Truncated, {},
         [](Bytes& b, L l) { PutBigEndian(b, l.compositeData + 2 * 17, 60000, 2); },
         Text("composite image: channel 2: RLE data ends after row 5 of 6")},

        // ZIP.
        {"ZipStreamCorrupt", 1, Kind::CorruptCompressedData, {},  // the stream's checksum no longer matches
         [](Bytes& b, L l) { b[l.layers[2].channels[0].data + l.layers[2].channels[0].dataLength - 1] ^= 0xFF; },
         Text("layer 2 \"Zip\": channel 0: ZIP data is not a valid zlib stream")},
        {"ZipStreamNotZlib", 2, Kind::CorruptCompressedData, ZipData({1, 2, 3, 4, 5, 6}), {},
         Text("layer 2 \"Zip\": channel 0: ZIP data is not a valid zlib stream")},
        {"ZipInflatesShort", 1, Kind::CorruptCompressedData, ZipData(ZlibCompress(std::vector<uint8_t>(5, 9))), {},
         Text("layer 2 \"Zip\": channel 0: ZIP data inflates to 5 bytes, not 8")},
        {"ZipInflatesLong", 1, Kind::CorruptCompressedData, ZipData(ZlibCompress(std::vector<uint8_t>(9, 9))), {},
         Text("layer 2 \"Zip\": channel 0: ZIP data inflates to more than 8 bytes")},
        {"ZipPredictionInflatesShort", 2, Kind::CorruptCompressedData,
         [](PsdDocumentPlan& p) { Channel(p, 2, 1).encoded = ZlibCompress(std::vector<uint8_t>(7, 9)); }, {},
         Text("layer 2 \"Zip\": channel 1: ZIP data inflates to 7 bytes, not 8")},
        {"ZipPlaneTooLargeForItsStreamPsd", 1, Kind::CorruptCompressedData,
         HugeLayer(30000, Compression::Zip, kTinyZip), {},
         Text("layer 2 \"Zip\": channel 0: ZIP data of " + N(kTinyZip.size()) +
              " bytes cannot inflate to the 900000000 bytes the plane needs")},
        {"ZipPlaneTooLargeForItsStreamPsb", 2, Kind::CorruptCompressedData,
         HugeLayer(300000, Compression::ZipPrediction, kTinyZip), {},
         Text("layer 2 \"Zip\": channel 0: ZIP data of " + N(kTinyZip.size()) +
              " bytes cannot inflate to the 90000000000 bytes the plane needs")},
        {"RlePlaneTooLargeForItsData", 2, Kind::CorruptCompressedData,
         HugeLayer(300000, Compression::Rle, {0, 1, 0, 1}), {},
         Text("layer 2 \"Zip\": channel 0: RLE row counts of 300000 rows need 1200000 bytes, but the data has 4")},
        {"RlePlaneRowsTooShortForTheirWidth", 1, Kind::CorruptCompressedData,
         [](PsdDocumentPlan& p) {
             // The 30000 counts of 2 add up to the 60000 bytes of rows behind them, so table and
             // data agree. The width is what fails: 81 00 unpacks to 128 bytes, and a row of 30000
             // needs at least 235 such pairs, 470 bytes. The message expects the row's byte count
             // to be enough to refuse it.
             std::vector<uint8_t> data;
             for (int row = 0; row < 30000; ++row) data.insert(data.end(), {0, 2});
             for (int row = 0; row < 30000; ++row) data.insert(data.end(), {0x81, 0});
             HugeLayer(30000, Compression::Rle, data)(p);
         },
         {}, Text("layer 2 \"Zip\": channel 0: RLE row 0 has 2 bytes, too few for a row of 30000 bytes")},
        {"RawPlaneTooLargeForItsData", 2, Kind::Truncated, HugeLayer(300000, Compression::Raw, {0, 1, 0, 1}), {},
         Text("layer 2 \"Zip\": channel 0: raw data of 4 bytes is short of the 90000000000 bytes the plane needs")},
        {"CompositeTooLargeForItsStream", 2, Kind::CorruptCompressedData,
         [](PsdDocumentPlan& p) {
             // Layer channels are decoded before the composite, so the layers are removed to leave
             // the composite as the one thing to decode.
             p.layers.clear();
             p.compositeCompression = Compression::Zip;
             p.compositeEncoded = kTinyZip;
         },
         // 56 planes of 300000 x 300000 floats: past what any allocator grants, so an attempt
         // to allocate before checking shows as bad_alloc, or as AddressSanitizer's report.
         [](Bytes& b, L l) {
             // These fields are changed in the written bytes, so the writer does not have to
             // produce planes of that size. 300000 x 300000 pixels x 4 bytes x 56 channels is
             // 20160000000000, the total in the message.
             Put32(b, l.width, 300000);
             Put32(b, l.height, 300000);
             PutBigEndian(b, l.channels, 56, 2);
             PutBigEndian(b, l.depth, 32, 2);
         },
         Text("composite image: ZIP data of " + N(kTinyZip.size()) + " bytes cannot inflate to the 20160000000000 "
              "bytes the planes need")},
    };
}

// GoogleTest finds this overload through the argument's namespace and shows the case by name;
// without it a failure would print the struct's raw bytes.
void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class Malformed : public testing::TestWithParam<Damage> {};

TEST_P(Malformed, FailsWithItsMessage) {
    const Damage& d = GetParam();
    PsdDocumentPlan plan = GoodPlan(d.version);
    if (d.change) d.change(plan);
    PsdLayout layout;
    // The offsets are those of this case's own plan, so the layout is filled after `change` and
    // before `damage`, which uses it to find its field.
    std::vector<uint8_t> bytes = WritePsd(plan, &layout);
    if (d.damage) d.damage(bytes, layout);
    const std::optional<psd::ReadError> error = FirstReadError(bytes, d.version);
    // Fatal, because the checks below dereference the optional.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->what(), std::string(FileName(d.version)) + ": " + d.expected(bytes, layout));
    // The kinds are compared by name so that a mismatch prints words.
    EXPECT_EQ(psd::ReadErrorKindName(error->Kind()), psd::ReadErrorKindName(d.kind));
}

INSTANTIATE_TEST_SUITE_P(Documents, Malformed, testing::ValuesIn(Damages()),
                         [](const testing::TestParamInfo<Damage>& info) { return info.param.name; });

// Damage that carries no pixels: confined to one layer or one optional block, with the lengths
// still leading to the next structure. The document reads and every plane decodes; the damage is
// one warning, on the layer or on the document, and nothing else warns.
struct Warned {
    // Runs in the same steps as Damage, but the file still has to read. `warning` builds the text
    // without a file name in front, and `layer` says whose list must hold it. `check` has a
    // default, so a case may leave it out.
    const char* name;
    int version;
    std::function<void(PsdDocumentPlan&)> change;                         // may be empty
    std::function<void(std::vector<uint8_t>&, const PsdLayout&)> damage;  // may be empty
    int layer;                                                            // -1: the document
    std::function<std::string(const std::vector<uint8_t>&, const PsdLayout&)> warning;
    std::function<void(const psd::Document&)> check = nullptr;           // what was still read; may be empty
};

// "Back" (layer 0) as fill layers are saved: bottom above top, each channel only its compression field.
void InvertedFillLayer(PsdDocumentPlan& p) {
    // Bottom 2 is above top 6, a height of -4. The explicit empty vectors take the place of the
    // 72-byte planes, so each channel has 2 bytes of data. The rectangle gives no usable size, and
    // the next layer's data can be found by the stored lengths alone.
    p.layers[0].bounds = {6, 0, 2, 12};
    for (PsdChannelPlan& channel : p.layers[0].channels) channel.encoded = std::vector<uint8_t>{};
}

// A global block after the global layer mask information.
PsdInfoBlock GlobalBlock(std::string key, size_t bytes) { return {std::move(key), std::vector<uint8_t>(bytes, 7)}; }

std::vector<Warned> WarnedDamages() {
    using Bytes = std::vector<uint8_t>;
    using L = const PsdLayout&;
    // Each entry gives name, version, change, damage, layer, warning and, where present, check.
    // The messages differ in what is lost: an overlong additional block is read up to the end of
    // its area, a wrong signature gives up the rest of the area, and a block too short for its own
    // content is ignored.
    return {
        // The global layer mask information 2 bytes past the end of its section, as seen in
        // editor-saved files, and 6.
        {"GlobalLayerMaskTwoBytesPastItsSection", 1, {},
         [](Bytes& b, L l) { Put32(b, l.globalLayerMask, l.layerAndMaskEnd - l.globalLayerMask - 4 + 2); }, -1,
         [](const Bytes&, L l) {
             // Taking off 4 for the length field gives the length that would end exactly at the
             // section's end; the 2 added is the overrun.
             return "global layer mask information: global layer mask information of " +
                    N(l.layerAndMaskEnd - l.globalLayerMask - 4 + 2) + " bytes at offset " + N(l.globalLayerMask + 4) +
                    " runs past the end of the layer and mask information (byte " + N(l.layerAndMaskEnd) +
                    "); read up to there";
         }},
        {"GlobalLayerMaskPastItsSection", 1, {},
         [](Bytes& b, L l) { Put32(b, l.globalLayerMask, l.layerAndMaskEnd - l.globalLayerMask + 6); }, -1,
         [](const Bytes&, L l) {
             return "global layer mask information: global layer mask information of " +
                    N(l.layerAndMaskEnd - l.globalLayerMask + 6) + " bytes at offset " + N(l.globalLayerMask + 4) +
                    " runs past the end of the layer and mask information (byte " + N(l.layerAndMaskEnd) +
                    "); read up to there";
         }},
        // A document-level block past the section, in PSB.
        {"GlobalBlockPastItsSection", 2, [](PsdDocumentPlan& p) { p.globalInfo = {GlobalBlock("Txt2", 8)}; },
         [](Bytes& b, L l) { Put32(b, l.globalInfo[0] + 8, 12); }, -1,
         [](const Bytes&, L l) {
             // Txt2 keeps a 4-byte length in PSB, unlike Lr16 with its 8, so its content starts at
             // 12 and not at 16. The block holds 8 bytes and claims 12.
             return "layer and mask information: additional information 'Txt2' of 12 bytes at offset " +
                    N(l.globalInfo[0] + 12) + " runs past the end of the layer and mask information (byte " +
                    N(l.layerAndMaskEnd) + "); read up to there";
         }},
        {"GlobalBlockSignature", 1, [](PsdDocumentPlan& p) { p.globalInfo = {GlobalBlock("Patt", 0), GlobalBlock("Txt2", 4)}; },
         [](Bytes& b, L l) { b[l.globalInfo[1]] = '?'; }, -1,
         [](const Bytes&, L l) {
             // The empty Patt block in front is intact, so the offset in the message also shows
             // that the reader stepped over it correctly before it met the damaged signature.
             return "layer and mask information: block signature at offset " + N(l.globalInfo[1]) +
                    " is \"?BIM\", not \"8BIM\" or \"8B64\"; the rest of the layer and mask information is skipped";
         }},
        // A layer rectangle upside down, its channels by their lengths; and overflowing.
        {"InvertedFillLayer", 1, InvertedFillLayer, {}, 0,
         Text("layer 0: rectangle (top 6, left 0, bottom 2, right 12) is inverted; the layer has no pixels"),
         [](const psd::Document& d) {
             // The layer stays in the list with its name and without pixels, and the name of the
             // layer after it shows that the reader kept its place in the records.
             EXPECT_TRUE(d.layers[0].bounds.Empty());
             EXPECT_EQ(d.layers[0].name, "Back");
             EXPECT_EQ(d.layers[1].name, "Top");
         }},
        {"InvertedFillLayerPsb", 2, InvertedFillLayer, {}, 0,
         Text("layer 0: rectangle (top 6, left 0, bottom 2, right 12) is inverted; the layer has no pixels")},
        {"LayerHeightOverflows", 1, {}, [](Bytes& b, L l) { Put32(b, l.layers[0].record + 8, INT32_MIN); }, 0,
         Text("layer 0: rectangle (top 0, left 0, bottom -2147483648, right 12) is inverted; the layer has no "
              "pixels")},
        // A layer's optional blocks.
        {"InfoBlockPastTheExtraData", 1, {}, [](Bytes& b, L l) { Put32(b, l.layers[1].infoBlocks[0] + 8, 200); }, 1,
         [](const Bytes&, L l) {
             // The content starts 12 bytes into the block, after signature, key and length.
             // Cutting the block at the end of the extra data still leaves the whole name, so the
             // check expects Top.
             return "layer 1 \"Top\": additional information 'luni' of 200 bytes at offset " +
                    N(l.layers[1].infoBlocks[0] + 12) + " runs past the end of the extra data (byte " +
                    N(l.layers[1].end) + "); read up to there";
         },
         [](const psd::Document& d) { EXPECT_EQ(d.layers[1].name, "Top"); }},
        {"InfoBlockSignature", 2, {}, [](Bytes& b, L l) { b[l.layers[1].infoBlocks[0]] = 'X'; }, 1,
         [](const Bytes&, L l) {
             return "layer 1 \"Top\": block signature at offset " + N(l.layers[1].infoBlocks[0]) +
                    " is \"XBIM\", not \"8BIM\" or \"8B64\"; the rest of the extra data is skipped";
         }},
        {"UnicodeNameLongerThanItsBlock", 1, {}, [](Bytes& b, L l) { Put32(b, l.layers[1].infoBlocks[0] + 12, 9); },
         1,
         [](const Bytes&, L l) {
             // The name's length in characters is the first 4 bytes of the content. Nine UTF-16
             // units need 18 bytes and the block has 8 after that field, so 10 are missing.
             return "layer 1 \"Top\": additional information 'luni': additional information 'luni' ends at byte " +
                    N(l.layers[1].end) + ", 10 bytes short of the name; the block is ignored";
         }},
        {"SectionTypeShorterThanItsField", 1, [](PsdDocumentPlan& p) { p.layers[2].sectionType = 1; },
         [](Bytes& b, L l) { Put32(b, l.layers[2].infoBlocks[0] + 8, 2); }, 2,
         [](const Bytes&, L l) {
             // The content starts at 12 and is now 2 bytes long, so the block ends at 14, halfway
             // through the 4-byte section type. The plan wrote type 1, and the check expects
             // Normal because the block is ignored.
             return "layer 2 \"Zip\": additional information 'lsct': additional information 'lsct' ends at byte " +
                    N(l.layers[2].infoBlocks[0] + 14) + ", 2 bytes short of the section type; the block is ignored";
         },
         [](const psd::Document& d) { EXPECT_EQ(d.layers[2].section, psd::SectionKind::Normal); }},
        {"LegacyEffectsPastTheirBlock", 1,
         [](PsdDocumentPlan& p) { p.layers[2].extraInfo = {{"lrFX", {0, 0, 0, 1, '8', 'B', 'I', 'M'}}}; }, {}, 2,
         [](const Bytes&, L l) {
             // The 8 bytes of content reach as far as the effect's signature, and the 4-byte key
             // after it is missing, so the block ends at 12 + 8 = 20. hasEffects is still expected
             // to be true: the presence of the block is enough.
             return "layer 2 \"Zip\": additional information 'lrFX': additional information 'lrFX' ends at byte " +
                    N(l.layers[2].infoBlocks[0] + 20) + ", 4 bytes short of the effect key; the block is ignored";
         },
         [](const psd::Document& d) { EXPECT_TRUE(d.layers[2].hasEffects); }},
        // Mask parameters that announce more than the mask data holds: the density that fits is kept.
        // (The parameter byte, after the real user mask, set to announce a feather too.)
        {"MaskParametersPastTheMaskData", 1,
         [](PsdDocumentPlan& p) { p.layers[1].mask->parameters = PsdMaskParameters{200, {}, {}, {}}; },
         [](Bytes& b, L l) { b[l.layers[1].maskData + 4 + 16 + 2 + 18] = 0b0011; }, 1,
         [](const Bytes&, L l) {
             // The sum walks through the mask data: 4 bytes of length, 16 of rectangle, 2 single
             // bytes and 18 of real user mask lead to the parameter byte. That byte and the
             // density behind it are the last 2. The feather bit added by the damage asks for 8
             // bytes more, which are past the end.
             return "layer 1: mask: mask data ends at byte " + N(l.layers[1].maskData + 4 + 16 + 2 + 18 + 2) +
                    ", 8 bytes short of the mask feather; the parameters after it are ignored";
         },
         [](const psd::Document& d) { EXPECT_EQ(d.layers[1].userMask->density, std::optional<uint8_t>(200)); }},
        // Image resources: a resource past the section.
        {"ImageResourcePastItsSection", 1,
         [](PsdDocumentPlan& p) { p.imageResources = {'8', 'B', 'I', 'M', 0x04, 0x21, 0, 0, 0, 0, 0, 9, 1, 2}; }, {},
         -1,
         [](const Bytes&, L l) {
             // The resource has a 12-byte header, in which 04 21 is the id 1057 and the last four
             // bytes are the length 9, and then 2 bytes of data. Counted from the section's length
             // field, the data starts at 4 + 12 = 16 and the section ends at 18.
             return "image resources: resource 1057 of 9 bytes at offset " + N(l.imageResources + 16) +
                    " runs past the end of the image resources (byte " + N(l.imageResources + 18) +
                    "); the rest of the image resources is skipped";
         },
         [](const psd::Document& d) { EXPECT_TRUE(d.compositeStored); }},
        {"ImageResourceSignature", 2,
         [](PsdDocumentPlan& p) { p.imageResources = {'8', 'B', 'I', 'X', 0x04, 0x21, 0, 0, 0, 0, 0, 0}; }, {}, -1,
         [](const Bytes&, L l) {
             // The content starts right after the section's 4-byte length, so this signature is
             // the first thing read there.
             return "image resources: resource signature at offset " + N(l.imageResources + 4) +
                    " is \"8BIX\", not \"8BIM\"; the rest of the image resources is skipped";
         }},
    };
}

void PrintTo(const Warned& warned, std::ostream* out) { *out << warned.name; }

class WarnedDocument : public testing::TestWithParam<Warned> {};

TEST_P(WarnedDocument, ReadsWithOneWarning) {
    const Warned& w = GetParam();
    PsdDocumentPlan plan = GoodPlan(w.version);
    if (w.change) w.change(plan);
    PsdLayout layout;
    std::vector<uint8_t> bytes = WritePsd(plan, &layout);
    if (w.damage) w.damage(bytes, layout);
    // Decodes the planes as well, so that a warning cannot hide a channel that fails. It returns
    // no document, hence the second read below.
    EXPECT_EQ(FirstError(bytes, w.version), "");
    const psd::Document document = psd::ReadDocument(bytes, FileName(w.version));
    const std::vector<std::string> expected{w.warning(bytes, layout)};
    // Whole lists are compared, so a second warning fails the test as much as a missing one. For
    // damage in a layer the document's own list must stay empty, and the loop below demands the
    // same of the other layers.
    EXPECT_EQ(document.warnings, w.layer < 0 ? expected : std::vector<std::string>{});
    for (const psd::Layer& layer : document.layers)
        EXPECT_EQ(layer.warnings, layer.index == w.layer ? expected : std::vector<std::string>{}) << layer.index;
    if (w.check) w.check(document);
}

INSTANTIATE_TEST_SUITE_P(Documents, WarnedDocument, testing::ValuesIn(WarnedDamages()),
                         [](const testing::TestParamInfo<Warned>& info) { return info.param.name; });

// The warning cases expect exactly one entry, which has meaning because the undamaged document
// yields none.
TEST(MalformedDocument, TheGoodDocumentHasNoWarnings) {
    for (int version : {1, 2}) {
        const psd::Document document = psd::ReadDocument(WritePsd(GoodPlan(version)), FileName(version));
        EXPECT_TRUE(document.warnings.empty());
        for (const psd::Layer& layer : document.layers) EXPECT_TRUE(layer.warnings.empty()) << layer.index;
    }
}


// Every byte of the sound documents (8- and 16-bit) set to 0x00, 0x7F, 0x80 and 0xFF in turn: each result reads
// and decodes, or fails with a ReadError naming the file; nothing else escapes (and under the
// sanitizers nothing reads out of bounds).
TEST(MalformedDocument, EveryByteDamagedReadsOrFailsWithAReadError) {
    for (int version : {1, 2}) for (bool sixteenBit : {false, true}) {
        const std::vector<uint8_t> good = WritePsd(sixteenBit ? SixteenBitPlan(version) : GoodPlan(version));
        const std::string prefix = std::string(FileName(version)) + ": ";
        for (size_t offset = 0; offset < good.size(); ++offset) {
            for (uint8_t value : {0x00, 0x7F, 0x80, 0xFF}) {
                // A fresh copy for each try, so that one byte at a time differs. When the value is
                // the one already there, the document is sound and has to read.
                std::vector<uint8_t> bytes = good;
                bytes[offset] = value;
                const std::string error = FirstError(bytes, version);
                if (!error.empty()) {
                    // Fatal, so that the first wrong message ends the test and is not repeated for
                    // the bytes that follow. An exception other than ReadError passes through
                    // FirstError and fails the test as well.
                    ASSERT_TRUE(error.starts_with(prefix)) << error;
                }
            }
        }
    }
}

// The largest sides each format allows read and decode.
struct LimitCase {
    const char* name;
    int version;
    uint32_t width, height;
};

// One more on these sides, 30001 or 300001, is refused in the header cases above. The other side
// is 1, which keeps the plane at 30000 or 300000 bytes.
const LimitCase kLimits[] = {
    {"PsdWidth", 1, 30000, 1}, {"PsdHeight", 1, 1, 30000}, {"PsbWidth", 2, 300000, 1}, {"PsbHeight", 2, 1, 300000}};

class AtTheLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(AtTheLimit, ReadsAndDecodes) {
    const LimitCase& c = GetParam();
    PsdDocumentPlan plan;
    plan.version = c.version;
    plan.width = c.width;
    plan.height = c.height;
    plan.mode = psd::ColorMode::Grayscale;
    plan.channelCount = 1;
    // One byte a pixel, multiplied in 64 bits. The constant value keeps the packed rows short:
    // 300000 bytes become 2343 repeats of 128 and one of 96, 4688 bytes in all.
    plan.composite = {std::vector<uint8_t>(uint64_t{c.width} * c.height, 77)};
    plan.compositeCompression = Compression::Rle;
    EXPECT_EQ(FirstError(WritePsd(plan), c.version), "");
}

INSTANTIATE_TEST_SUITE_P(Documents, AtTheLimit, testing::ValuesIn(kLimits),
                         [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// Cut short at every section boundary the writer lists, and one byte after it. A cut inside the
// layer and mask information shows as that section running past the end of the file.
struct CutCase {
    const char* name;
    int version;
    // Puts the layers into the Lr16 block, so that cuts also fall inside a block nested in the
    // section.
    bool sixteenBit;
};

const CutCase kCuts[] = {{"Psd", 1, false}, {"Psb", 2, false}, {"Psd16", 1, true}, {"Psb16", 2, true}};

PsdDocumentPlan CutPlan(const CutCase& c) { return c.sixteenBit ? SixteenBitPlan(c.version) : GoodPlan(c.version); }

// The bytes the reader misses when it reads the field that starts at a top-level boundary.
std::string FieldAt(const PsdBoundary& boundary, int version, uint64_t* bytes) {
    // The comma operator stores the size through `bytes` first and then yields the name to return.
    if (boundary.place == "header") return *bytes = 4, "header";
    if (boundary.place == "color mode data") return *bytes = 4, "color mode data length";
    if (boundary.place == "image resources") return *bytes = 4, "image resources length";
    if (boundary.place == "composite image") return *bytes = 2, "compression field";
    // What remains is taken to be the start of the layer and mask section, whose length field
    // depends on the version. A boundary inside that section must not come here, so the caller
    // asks InsideLayerAndMask first.
    return *bytes = version == 2 ? 8 : 4, "layer and mask information length";
}

bool InsideLayerAndMask(const PsdBoundary& boundary, const PsdLayout& layout) {
    // Strict at both ends: a boundary at layerAndMask is the section's own length field, and one
    // at layerAndMaskEnd belongs to what follows the section, so both are left to FieldAt.
    return boundary.offset > layout.layerAndMask && boundary.offset < layout.layerAndMaskEnd;
}

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class CutShort : public testing::TestWithParam<CutCase> {};

TEST_P(CutShort, AtEverySectionBoundary) {
    const CutCase& c = GetParam();
    PsdLayout layout;
    const std::vector<uint8_t> good = WritePsd(CutPlan(c), &layout);
    const std::string file = FileName(c.version);
    const uint64_t sectionLengthBytes = c.version == 2 ? 8 : 4;
    for (const PsdBoundary& boundary : layout.boundaries) {
        // The cut one byte in leaves part of the field, and that byte must be counted as present:
        // the 2-byte compression field is then 1 byte short, which also puts the message in the
        // singular.
        for (uint64_t into : {0, 1}) {
            const uint64_t cut = boundary.offset + into;
            SCOPED_TRACE(boundary.place + ", cut at byte " + N(cut));
            std::string expected;
            if (InsideLayerAndMask(boundary, layout)) {
                // The section's length is intact and claims the full size, so the reader stops at
                // the section wherever the cut lies inside it. Between these cuts the message
                // differs in the file size alone.
                expected = file + ": layer and mask information: layer and mask information of " +
                           N(layout.layerAndMaskEnd - layout.layerAndMask - sectionLengthBytes) + " bytes at offset " +
                           N(layout.layerAndMask + sectionLengthBytes) + " runs past the end of the file (" + N(cut) +
                           (cut == 1 ? " byte)" : " bytes)");
            } else {
                uint64_t fieldBytes = 0;
                const std::string field = FieldAt(boundary, c.version, &fieldBytes);
                const uint64_t missing = fieldBytes - into;
                expected = file + ": " + boundary.place + ": file ends at byte " + N(cut) + ", " + N(missing) +
                           (missing == 1 ? " byte" : " bytes") + " short of the " + field;
            }
            EXPECT_EQ(FirstError(std::vector<uint8_t>(good.begin(), good.begin() + cut), c.version), expected);
        }
    }
}

// Cut at every boundary again, now with the lengths of the sections that hold the cut shortened
// to end there, so that the reader runs out of bytes in the place the boundary starts.
TEST_P(CutShort, WithTheSectionsEndingAtTheCut) {
    const CutCase& c = GetParam();
    PsdLayout layout;
    const std::vector<uint8_t> good = WritePsd(CutPlan(c), &layout);
    const std::string file = FileName(c.version);
    const int lengthBytes = c.version == 2 ? 8 : 4;
    // Where the content that holds the layers begins. In the Lr16 block 8 bytes of signature and
    // key come before the length; the plain layer information starts with the length itself.
    const uint64_t layerInfoContent =
        c.sixteenBit ? layout.depthBlock + 8 + lengthBytes : layout.layerInfo + lengthBytes;
    const uint64_t layerInfoLength = layerInfoContent - lengthBytes;
    const uint64_t layers = layout.layers.size();
    for (size_t b = 0; b < layout.boundaries.size(); ++b) {
        const PsdBoundary& boundary = layout.boundaries[b];
        if (!InsideLayerAndMask(boundary, layout)) continue;  // the test above covers these
        const uint64_t cut = boundary.offset;
        SCOPED_TRACE(boundary.place + ", cut at byte " + N(cut));
        std::vector<uint8_t> bytes(good.begin(), good.begin() + cut);
        // The section now ends where the file ends, so its length holds and the reader goes on to
        // the structures inside, which the test above never reaches.
        PutBigEndian(bytes, layout.layerAndMask, cut - layout.layerAndMask - lengthBytes, lengthBytes);
        // From layerInfoEnd on the layer information is whole and its length still right. Before
        // that its length has to shrink too, or the reader would report it as running past its
        // section and not get to the layers.
        const bool inLayerInfo = cut > layerInfoContent && cut < layout.layerInfoEnd;
        if (inLayerInfo) PutBigEndian(bytes, layerInfoLength, cut - layerInfoContent, lengthBytes);

        std::string expected;
        const std::string& place = boundary.place;
        // The place "layer and mask information" begins with the same six characters, so the digit
        // after them tells a layer's place from the section's.
        const bool layerPlace = place.starts_with("layer ") && place[6] >= '0' && place[6] <= '9';
        if (layerPlace && place.find(": channel ") != std::string::npos) {
            // The channel's data is what the file lacks.
            const PsdChannelLayout* channel = nullptr;
            // A channel's boundary lies at its compression field, so that offset is enough to find
            // the channel.
            for (const PsdLayerLayout& layer : layout.layers)
                for (const PsdChannelLayout& candidate : layer.channels)
                    if (candidate.compression == cut) channel = &candidate;
            ASSERT_NE(channel, nullptr);
            // The layer records are complete and still give the old length, which counts the
            // 2-byte compression field that dataLength leaves out. The file ends where the data
            // would begin, so the same number appears as offset and as file size.
            expected = place + ": channel data of " + N(channel->dataLength + 2) + " bytes at offset " + N(cut) +
                       " runs past the end of the file (" + N(cut) + " bytes)";
        } else if (layerPlace) {
            // Every record needs 34 bytes before its channel list: the layer count is checked
            // against what is left for them first, in the area that holds the layers.
            const uint64_t left = cut - layout.layerCount - 2;
            const std::string layerArea = c.sixteenBit ? "layer and mask information: additional information 'Lr16'"
                                                       : "layer and mask information";
            // With 102 bytes or more left the count is accepted, and reading goes on to the record
            // at the cut, which lacks the whole of its first 4-byte field.
            expected = left < layers * 34 ? layerArea + ": file ends at byte " + N(cut) + ", " +
                                                N(layers * 34 - left) + " bytes short of the layer records"
                                          : place + ": file ends at byte " + N(cut) +
                                                ", 4 bytes short of the layer record";
        } else {
            // The section may end after the layer information or after the global mask
            // information: the document reads, and the composite's compression field is missing.
            expected = "composite image: file ends at byte " + N(cut) + ", 2 bytes short of the compression field";
        }
        EXPECT_EQ(FirstError(bytes, c.version), file + ": " + expected);
    }
}

// Both CutShort tests take their documents from here, so each runs over PSD and PSB at 8 and at 16
// bits.
INSTANTIATE_TEST_SUITE_P(Documents, CutShort, testing::ValuesIn(kCuts),
                         [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

}  // namespace
}  // namespace liro::test
