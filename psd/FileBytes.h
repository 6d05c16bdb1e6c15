// The bytes of a document: the file mapped read-only, or a buffer built in memory (tests, fuzz
// targets). Copies share the bytes, which live as long as any copy does; nothing is copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace liro::psd {

class FileBytes {
public:
    FileBytes() = default;
    // Takes the buffer over.
    FileBytes(std::vector<uint8_t> bytes);  // NOLINT: implicit, so `document.bytes = {...}` reads naturally
    FileBytes(std::initializer_list<uint8_t> bytes) : FileBytes(std::vector<uint8_t>(bytes)) {}

    // Maps the regular file at `path`. Throws ReadError naming the file: it cannot be opened, or
    // it is not a regular file (a folder, a device such as /dev/zero, a FIFO, a socket).
    static FileBytes Map(const std::string& path);

    const uint8_t* data() const { return view_.data(); }
    size_t size() const { return view_.size(); }
    bool empty() const { return view_.empty(); }
    const uint8_t* begin() const { return view_.data(); }
    const uint8_t* end() const { return view_.data() + view_.size(); }
    uint8_t operator[](size_t index) const { return view_[index]; }
    std::span<const uint8_t> Span() const { return view_; }
    operator std::span<const uint8_t>() const { return view_; }

private:
    FileBytes(std::shared_ptr<const void> owner, std::span<const uint8_t> view)
        : owner_(std::move(owner)), view_(view) {}

    std::shared_ptr<const void> owner_;  // the mapping or the buffer
    std::span<const uint8_t> view_;
};

}  // namespace liro::psd
