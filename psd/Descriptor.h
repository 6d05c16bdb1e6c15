// Action descriptors: the key-value trees in which the editor saves fill layers, shape strokes,
// layer effects, artboards and most adjustments (a class, then items, each a key, a four-character
// type and a value). Read with the checked byte reader; nesting is capped, so a hostile file can
// neither recurse without bound nor make the reader allocate more than the bytes it gives.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ByteReader.h"

namespace liro::psd {

struct Descriptor;

// One value. `type` is the item's four-character type: "doub", "UntF" (number with `unit`, such
// as "#Pxl", "#Prc", "#Ang"), "long", "comp", "bool", "TEXT" (text in UTF-8), "enum" (`enumType`
// and `text`, the value), "Objc"/"GlbO" (`object`), "VlLs" (`list`), "UnFl" (`unit` and
// `numbers`), "type"/"GlbC" (`text`, the class id), "tdta"/"alis"/"Pth " (`data`, raw bytes),
// "obj " (a reference; its parts in `list`, each with `type` the part's form), "ObAr" (`object`).
struct DescriptorValue {
    std::string type;
    double number = 0;
    int64_t integer = 0;
    bool boolean = false;
    std::string unit;
    std::string text;
    std::string enumType;
    std::vector<double> numbers;
    std::vector<DescriptorValue> list;
    std::shared_ptr<const Descriptor> object;
    std::vector<uint8_t> data;

    // "doub", "UntF", "long" and "comp" as a number; nothing for the other types.
    std::optional<double> Number() const;
};

struct Descriptor {
    std::string name;     // the class's display name (UTF-8), often empty
    std::string classId;  // such as "null", "Grdn", "solidColorLayer"
    std::vector<std::pair<std::string, DescriptorValue>> items;  // in the file's order

    // The first item with this key ("Clr ", "Opct", "masterFXSwitch"), or null.
    const DescriptorValue* Find(std::string_view key) const;
    // Typed reads of one item: the fallback when the key is missing or of another type.
    double NumberOr(std::string_view key, double fallback) const;
    bool BoolOr(std::string_view key, bool fallback) const;
    std::string EnumOr(std::string_view key, std::string_view fallback) const;  // the enum's value
    std::string TextOr(std::string_view key, std::string_view fallback) const;
    const Descriptor* Object(std::string_view key) const;                 // "Objc", "GlbO", "ObAr"
    const std::vector<DescriptorValue>* List(std::string_view key) const;  // "VlLs"
};

// Nesting deeper than this (objects and lists inside each other) is refused as malformed.
inline constexpr int kDescriptorDepthLimit = 64;

// The descriptor at the reader's position (class name, class id, items), without a version
// field. Throws ReadError (malformed, or truncated when it runs past the area).
Descriptor ReadDescriptor(ByteReader& data);

// A 4-byte descriptor version, which must be 16, then the descriptor.
Descriptor ReadVersionedDescriptor(ByteReader& data);

}  // namespace liro::psd
