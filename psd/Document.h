// A Photoshop document (PSD, version 1) or large document (PSB, version 2) as the reader finds
// it: the header, the colour mode data, the layers with their channels and masks, and where the
// merged composite lies. Channel data stays compressed in the file's bytes until a caller asks for
// one plane (ChannelDecoder.h), so listing a document costs no more than reading it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "FileBytes.h"

namespace liro::psd {

enum class ColorMode : uint16_t {
    Bitmap = 0,
    Grayscale = 1,
    Indexed = 2,
    Rgb = 3,
    Cmyk = 4,
    Multichannel = 7,
    Duotone = 8,
    Lab = 9,
};

// "Bitmap", "Grayscale", ..., or "mode N" for a value the format does not define.
std::string ColorModeName(ColorMode mode);

enum class Compression : uint16_t {
    Raw = 0,
    Rle = 1,            // PackBits rows, preceded by a table of row byte counts
    Zip = 2,            // zlib stream without prediction
    ZipPrediction = 3,  // zlib stream of per-row deltas
};

// "raw", "RLE", "ZIP", "ZIP with prediction".
std::string CompressionName(Compression compression);

// A rectangle in document pixels, as the file gives it: top, left, bottom, right. The reader
// guarantees bottom >= top and right >= left, and that both sizes are within the format's limits
// (a layer whose file rectangle is inverted gets an empty one, and a warning).
struct Bounds {
    int32_t top = 0, left = 0, bottom = 0, right = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool Empty() const { return Width() == 0 || Height() == 0; }
};

// Channel ids of a layer: 0.. colour channels in the mode's order, and these three.
inline constexpr int16_t kTransparencyChannel = -1;
inline constexpr int16_t kLayerMaskChannel = -2;
inline constexpr int16_t kUserMaskChannel = -3;  // the real user mask when a vector mask is present

// Where one block of additional information, or one image resource, keeps its data in the file:
// the renderer reads fill layers, shapes, adjustments and effects from there when it needs them.
struct InformationArea {
    std::string key;          // the block's four-character key, or the resource's id in decimal
    uint64_t offset = 0;      // file offset of the data
    uint64_t length = 0;      // bytes of data; lies inside the file
};

struct ChannelInfo {
    int16_t id = 0;
    Compression compression = Compression::Raw;
    uint64_t dataOffset = 0;  // file offset of the data that follows the 2-byte compression field
    uint64_t dataLength = 0;  // bytes of data after the compression field; lies inside the file
};

// A layer mask or the real user mask. Density is applied when the layer is decoded; feather is
// only reported.
struct Mask {
    Bounds bounds;
    uint8_t defaultColor = 0;  // the mask's value outside its bounds: 0 or 255
    bool positionRelativeToLayer = false;
    bool disabled = false;
    bool invertWhenBlending = false;
    std::optional<uint8_t> density = std::nullopt;
    std::optional<double> feather = std::nullopt;
    // The editor made this mask from the layer's vector mask (flag bit 3): it is the vector
    // mask rasterized, not a pixel mask of its own.
    bool fromVectorData = false;
};

// The mask parameters that belong to the layer's vector mask (`vmsk`/`vsms`), wherever the
// masks are stored.
struct VectorMaskParameters {
    std::optional<uint8_t> density;
    std::optional<double> feather;
};

// What an `lsct`/`lsdk` block says a layer is.
enum class SectionKind {
    Normal,       // a pixel layer (also when the block is absent)
    OpenGroup,    // the top of a group shown open
    ClosedGroup,  // the top of a group shown closed
    GroupEnd,     // the hidden divider below a group's layers
};

struct Layer {
    int index = 0;     // position among the file's layer records, 0 the bottom-most
    std::string name;  // UTF-8: the `luni` name when present, else the Pascal name read as Latin-1
    Bounds bounds;
    std::vector<ChannelInfo> channels;  // in the file's order
    std::string blendMode;              // the four-character key, such as "norm"
    uint8_t opacity = 255;
    uint8_t clipping = 0;  // 0 base, 1 clipped to the layer below
    uint8_t flags = 0;     // bit 1 set: hidden
    bool visible = true;
    SectionKind section = SectionKind::Normal;
    std::string group;  // the enclosing groups' names from the outermost, joined by "/"; "" at top level
    // The index of the enclosing group's own record (the one whose section is OpenGroup or
    // ClosedGroup), or -1 at top level. A group divider has the parent of its group's record.
    int parent = -1;
    bool visibleInDocument = true;  // false when the layer or any enclosing group is hidden
    uint8_t fillOpacity = 255;      // `iOpa`: the opacity of the layer's pixels without its effects
    bool hasEffects = false;        // an `lfx2` or `lrFX` block is present
    bool effectsEnabled = false;    // and its effects are switched on
    int clippingBase = -1;          // for a clipped layer, the index of the layer it clips to; else -1
    // The blend key an open or closed group's section block carries ("pass" for pass-through
    // groups, whose record says "norm"); "" when the block has none.
    std::string sectionBlendMode;
    std::vector<std::string> informationKeys;  // the keys of the record's additional-information blocks
    std::vector<InformationArea> information;  // those blocks' data, in the record's order
    bool hasSmartFilters = false;              // a smart object whose placement lists filters
    std::optional<Mask> layerMask;  // channel -2
    std::optional<Mask> userMask;   // channel -3
    VectorMaskParameters vectorMask;
    // Damage confined to this layer that did not stop the reading: "<place>: <problem>".
    std::vector<std::string> warnings;

    const ChannelInfo* FindChannel(int16_t id) const;
    // The first block with this key, or null.
    const InformationArea* FindInformation(std::string_view key) const;
};

struct Document {
    std::string name;            // how errors name the file: the path as the caller gave it
    FileBytes bytes;             // the whole file, mapped (ReadFile) or in memory
    int version = 1;             // 1 PSD, 2 PSB
    uint16_t channelCount = 0;   // channels of the composite, extra (alpha, spot) channels included
    uint32_t width = 0, height = 0;
    uint16_t depth = 8;  // bits per sample: 1, 8, 16 or 32
    ColorMode mode = ColorMode::Rgb;
    std::vector<uint8_t> colorModeData;  // the palette of indexed documents; duotone data otherwise

    std::vector<Layer> layers;           // bottom-most first, as the file lists them
    // The composite's first extra channel is its transparency: the file's layer count was
    // negative, or the document has an `Mtrn`, `Mt16` or `Mt32` block.
    bool compositeHasTransparency = false;
    // False when the version information (image resource 0x0421) says the file holds no real
    // merged image: the stored composite is then a placeholder, not the document's image.
    bool compositeStored = true;
    // The document's colour profile (image resource 0x040F, an ICC profile), empty when it has none.
    std::vector<uint8_t> iccProfile;
    // Pixels per inch across and down (image resource 0x03ED); 0 when the file does not say.
    double pixelsPerInchX = 0, pixelsPerInchY = 0;
    // Damage outside the layers that did not stop the reading: "<place>: <problem>".
    std::vector<std::string> warnings;
    // The blocks after the global layer mask information (patterns, `Patt`/`Pat2`/`Pat3`, among
    // them) and the image resources (key: the id in decimal, such as "1037", the global light).
    std::vector<InformationArea> information;
    std::vector<InformationArea> resources;

    const InformationArea* FindInformation(std::string_view key) const;
    const InformationArea* FindResource(uint16_t id) const;

    // The merged composite: channelCount planes of width x height, one compression for all.
    Compression compositeCompression = Compression::Raw;
    uint64_t compositeOffset = 0;  // after the 2-byte compression field
    uint64_t compositeLength = 0;  // to the end of the file
};

// What is wrong with a file that cannot be read, for callers that act on the kind rather than the text.
enum class ReadErrorKind {
    Truncated,              // the file, or the area holding the data, ends before the data does
    BadSignature,           // a signature is not the format's
    OutOfLimits,            // a size or count past the format's limits or what the file can justify
    CorruptCompressedData,  // RLE or ZIP data that does not decode to its plane
    Unsupported,            // a version, depth or compression the format does not define
    Malformed,              // fields that contradict each other or the area that holds them
    Unreadable,             // the file cannot be opened or read
};

// "truncated", "badSignature", "outOfLimits", "corruptCompressedData", "unsupported", "malformed",
// "unreadable": the kind as the manifest gives it.
std::string ReadErrorKindName(ReadErrorKind kind);

// A malformed or unsupported file: "<file>: <place>: <problem>", for example
//   doc.psd: layer 3 "Sky": channel -1: RLE data ends after row 17 of 55
class ReadError : public std::runtime_error {
public:
    ReadError(ReadErrorKind kind, const std::string& file, const std::string& detail)
        : std::runtime_error(file + ": " + detail), kind_(kind), detail_(detail) {}

    ReadErrorKind Kind() const { return kind_; }
    // "<place>: <problem>": the message without the file's name.
    const std::string& Detail() const { return detail_; }

private:
    ReadErrorKind kind_;
    std::string detail_;
};

// Parses the document's structure and checks every size, count, offset and rectangle against the
// file's length and the format's limits. Throws ReadError. A std::vector<uint8_t> converts.
Document ReadDocument(FileBytes bytes, std::string name);

// Maps the file (a regular file only), then ReadDocument. Throws ReadError, also when the file
// cannot be opened or is not a regular file. The mapping lasts as long as the document (or a copy
// of it); a file cut short by someone else while it is mapped ends the process with SIGBUS.
Document ReadFile(const std::string& path);

}  // namespace liro::psd
