/*
 * Walks a serialized key-value tree front to back and builds it in memory, then answers lookups on
 * the result. Body reads a class and its items, and hands each item's type to Value, which calls
 * Body again for objects and itself for list elements. All of them advance one shared ByteReader,
 * so each field must be read in file order and in full, or everything after it is misread. The
 * lookups work on the finished tree and report a missing or mistyped key through a fallback or
 * null.
 */
#include "Descriptor.h"

#include <bit>
#include <cstring>

#include "Text.h"

namespace liro::psd {
namespace {

// The least bytes one item or list element can take: a 4-byte key length and key, and a type.
constexpr uint64_t kLeastItemBytes = 8;
// List elements have no key, so only their 4-byte type or form is certain.
constexpr uint64_t kLeastElementBytes = 4;

std::string UnicodeString(ByteReader& data, std::string_view what) {
    const uint32_t units = data.U32(what);
    // The length counts UTF-16 units, so 3 units take 6 bytes. Widening first matters: 0x80000000
    // units doubled in 32 bits would wrap to 0.
    const uint8_t* text = data.Bytes(uint64_t{units} * 2, what);
    std::string utf8 = Utf16BeToUtf8(text, units);
    while (!utf8.empty() && utf8.back() == '\0') utf8.pop_back();  // writers often count a final NUL
    return utf8;
}

// A key or class id: a length, or 0 and four characters.
std::string Identifier(ByteReader& data, std::string_view what) {
    uint32_t length = data.U32(what);
    // Zero marks the short form: 0 then "Clr " gives a four-character key, while "solidColorLayer"
    // is stored with length 15.
    if (length == 0) length = 4;
    const uint8_t* bytes = data.Bytes(length, what);
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

std::string Key4(ByteReader& data, std::string_view what) {
    return std::string(reinterpret_cast<const char*>(data.Bytes(4, what)), 4);
}

// Reinterprets the 64 bits as a double; a numeric cast would give a different value.
double Double(ByteReader& data, std::string_view what) { return std::bit_cast<double>(data.U64(what)); }

// A count of things each at least `least` bytes long, checked against what is left, so a hostile
// count cannot make the reader reserve memory the file does not back.
uint32_t Count(ByteReader& data, uint64_t least, std::string_view what) {
    const uint32_t count = data.U32(what);
    // With `least` 8, a count of 10 needs 80 bytes and fails when 79 are left. This is only a
    // lower bound, so the items can still run out of data later.
    if (uint64_t{count} * least > data.Remaining())
        data.Fail(ReadErrorKind::Malformed, std::string(what) + " " + std::to_string(count) + " needs more than the " +
                                                std::to_string(data.Remaining()) + " bytes left");
    return count;
}

class DescriptorReader {
public:
    explicit DescriptorReader(ByteReader& data) : data_(data) {}

    // `depth` is this descriptor's own level, 0 for the root. Items get the same depth, since only
    // a nested object, list or reference adds one.
    Descriptor Body(int depth) {
        Enter(depth);
        Descriptor descriptor;
        descriptor.name = UnicodeString(data_, "descriptor class name");
        descriptor.classId = Identifier(data_, "descriptor class id");
        const uint32_t count = Count(data_, kLeastItemBytes, "descriptor item count");
        descriptor.items.reserve(count);
        for (uint32_t item = 0; item < count; ++item) {
            // Read in its own statement because the key comes first in the file, and C++ does not
            // fix the order in which call arguments are evaluated.
            std::string key = Identifier(data_, "descriptor key");
            DescriptorValue value = Value(Key4(data_, "descriptor item type"), depth);
            descriptor.items.emplace_back(std::move(key), std::move(value));
        }
        return descriptor;
    }

private:
    void Enter(int depth) const {
        // Levels 0 to 63 pass and 64 fails, before anything of that level is read.
        if (depth >= kDescriptorDepthLimit)
            data_.Fail(ReadErrorKind::Malformed,
                       "descriptor nested deeper than " + std::to_string(kDescriptorDepthLimit) + " levels");
    }

    // The caller has already read the type, so keyed items and keyless list elements share this
    // code.
    DescriptorValue Value(std::string type, int depth) {
        DescriptorValue value;
        value.type = std::move(type);
        // Refers to the stored copy, as the parameter has been moved from.
        const std::string& t = value.type;
        if (t == "doub") {
            value.number = Double(data_, "double");
        } else if (t == "UntF") {
            value.unit = Key4(data_, "unit");
            value.number = Double(data_, "unit value");
        } else if (t == "UnFl") {
            value.unit = Key4(data_, "unit");
            const uint32_t count = Count(data_, 8, "unit value count");
            value.numbers.reserve(count);
            for (uint32_t i = 0; i < count; ++i) value.numbers.push_back(Double(data_, "unit value"));
        } else if (t == "long") {
            value.integer = data_.I32("integer");
            value.number = static_cast<double>(value.integer);
        } else if (t == "comp") {
            // `integer` stays exact; `number` may round once the magnitude passes 2^53.
            value.integer = static_cast<int64_t>(data_.U64("large integer"));
            value.number = static_cast<double>(value.integer);
        } else if (t == "bool") {
            value.boolean = data_.U8("boolean") != 0;
        } else if (t == "TEXT") {
            value.text = UnicodeString(data_, "text");
        } else if (t == "enum") {
            value.enumType = Identifier(data_, "enumeration type");
            value.text = Identifier(data_, "enumeration value");
        } else if (t == "type" || t == "GlbC") {
            value.enumType = UnicodeString(data_, "class name");
            value.text = Identifier(data_, "class id");
        } else if (t == "Objc" || t == "GlbO") {
            value.object = std::make_shared<Descriptor>(Body(depth + 1));
        } else if (t == "VlLs") {
            // Lists recurse through Value without passing Body, so they need their own check. An
            // object in a list in the root is at level 2.
            Enter(depth + 1);
            const uint32_t count = Count(data_, kLeastElementBytes, "list count");
            value.list.reserve(count);
            for (uint32_t i = 0; i < count; ++i) value.list.push_back(Value(Key4(data_, "list item type"), depth + 1));
        } else if (t == "ObAr") {
            // The count is only stored; it sizes no allocation, so it isn't checked against the
            // bytes left.
            value.integer = data_.U32("object array count");
            value.object = std::make_shared<Descriptor>(Body(depth + 1));
        } else if (t == "tdta" || t == "alis" || t == "Pth ") {
            const uint32_t length = data_.U32("data length");
            const uint8_t* bytes = data_.Bytes(length, "data");
            value.data.assign(bytes, bytes + length);
        } else if (t == "obj ") {
            Reference(value, depth);
        } else {
            // An unknown type gives no length to skip by, so the next item can't be found and
            // reading must stop.
            data_.Fail(ReadErrorKind::Malformed, "descriptor value of unknown type \"" + t + "\"");
        }
        return value;
    }

    // A reference: a list of parts, each a form and what that form holds.
    void Reference(DescriptorValue& value, int depth) {
        Enter(depth + 1);
        const uint32_t count = Count(data_, kLeastElementBytes, "reference count");
        for (uint32_t i = 0; i < count; ++i) {
            DescriptorValue part;
            part.type = Key4(data_, "reference form");
            const std::string& form = part.type;
            // These forms hold just a number, with no class name or id before it.
            if (form == "Idnt" || form == "indx") {
                part.integer = data_.U32("reference index");
                value.list.push_back(std::move(part));
                continue;
            }
            part.enumType = UnicodeString(data_, "reference class name");
            // Parts reuse the value's fields: `unit` holds the class id, and `enumType` the class
            // name, except that "Enmr" overwrites it with the enumeration type.
            part.unit = Identifier(data_, "reference class id");
            if (form == "prop") {
                part.text = Identifier(data_, "reference key");
            } else if (form == "Enmr") {
                part.enumType = Identifier(data_, "reference enumeration type");
                part.text = Identifier(data_, "reference enumeration value");
            } else if (form == "rele") {
                part.integer = data_.I32("reference offset");
            } else if (form == "name") {
                part.text = UnicodeString(data_, "reference name");
            } else if (form != "Clss") {
                // "Clss" passes because the class already read is all it holds.
                data_.Fail(ReadErrorKind::Malformed, "reference of unknown form \"" + form + "\"");
            }
            value.list.push_back(std::move(part));
        }
    }

    ByteReader& data_;
};

}  // namespace

std::optional<double> DescriptorValue::Number() const {
    if (type == "doub" || type == "UntF" || type == "long" || type == "comp") return number;
    return std::nullopt;
}

const DescriptorValue* Descriptor::Find(std::string_view key) const {
    // A linear search; the pointer it returns points into `items` and lasts only while they stay
    // unchanged.
    for (const auto& [itemKey, value] : items)
        if (itemKey == key) return &value;
    return nullptr;
}

double Descriptor::NumberOr(std::string_view key, double fallback) const {
    const DescriptorValue* value = Find(key);
    // The unit is dropped: 50 "#Prc" and 50 "#Pxl" both give 50, so callers who care must check
    // `unit` through Find.
    return value != nullptr ? value->Number().value_or(fallback) : fallback;
}

bool Descriptor::BoolOr(std::string_view key, bool fallback) const {
    const DescriptorValue* value = Find(key);
    return value != nullptr && value->type == "bool" ? value->boolean : fallback;
}

std::string Descriptor::EnumOr(std::string_view key, std::string_view fallback) const {
    const DescriptorValue* value = Find(key);
    // The type check matters because text and class values fill `text` too.
    return value != nullptr && value->type == "enum" ? value->text : std::string(fallback);
}

std::string Descriptor::TextOr(std::string_view key, std::string_view fallback) const {
    const DescriptorValue* value = Find(key);
    return value != nullptr && value->type == "TEXT" ? value->text : std::string(fallback);
}

const Descriptor* Descriptor::Object(std::string_view key) const {
    const DescriptorValue* value = Find(key);
    // Needs no type check, since `object` is set only for the object types. The descriptor still
    // belongs to the tree.
    return value != nullptr ? value->object.get() : nullptr;
}

const std::vector<DescriptorValue>* Descriptor::List(std::string_view key) const {
    const DescriptorValue* value = Find(key);
    // References also fill `list`, so the type check keeps their parts from passing as list
    // elements.
    return value != nullptr && value->type == "VlLs" ? &value->list : nullptr;
}

// Leaves the reader just past the last item, so the caller can go on from there.
Descriptor ReadDescriptor(ByteReader& data) { return DescriptorReader(data).Body(0); }

Descriptor ReadVersionedDescriptor(ByteReader& data) {
    const uint32_t version = data.U32("descriptor version");
    if (version != 16)
        data.Fail(ReadErrorKind::Unsupported, "descriptor version " + std::to_string(version) + ", not 16");
    return ReadDescriptor(data);
}

}  // namespace liro::psd
