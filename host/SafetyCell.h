// The host's safety system for one buffer: a version word whose bits 3..31 are the buffer's
// generation, bit 0 guards reads and bit 1 guards writes. A guarded access fails the library's
// quick test and comes to CheckAccess, which allows it or raises the host's own error.
#pragma once

#include <liro/liro.h>

#include <cstdint>

namespace liro::host {

enum class Access { Read, Write };

class SafetyCell {
public:
    static constexpr uint32_t kReadGuard = 1u;
    static constexpr uint32_t kWriteGuard = 2u;
    static constexpr uint32_t kGenerationStep = 8u;

    SafetyCell() = default;
    SafetyCell(const SafetyCell&) = delete;
    SafetyCell& operator=(const SafetyCell&) = delete;

    // A handle for the current generation; the guard bits are the buffer's, not the handle's.
    AtomicSafetyHandle Handle(int32_t tag = 0) const { return AtomicSafetyHandle{&word_, word_ & ~7u, tag}; }

    void SetGuards(uint32_t guards) { word_ = (word_ & ~3u) | (guards & 3u); }
    // Every handle issued so far goes stale.
    void Release() { word_ += kGenerationStep; }
    // Direct control of the word, for tests of the version bits.
    void SetWord(uint32_t word) { word_ = word; }

    // The host's decision on an access whose quick test failed; throws LiroError when denied.
    static void CheckAccess(const AtomicSafetyHandle& handle, Access access);

private:
    uint32_t word_ = kGenerationStep;
};

// An unrestricted view of `length` elements guarded by `cell`.
template <typename T>
NativeArray<T> MakeView(T* data, int32_t length, const SafetyCell& cell) {
    NativeArray<T> view{};
    view.Buffer = data;
    view.Length = length;
    view.MinIndex = 0;
    // Wraps for the least int32 length, as the library's own index arithmetic does.
    view.MaxIndex = static_cast<int32_t>(static_cast<uint32_t>(length) - 1u);
    view.Safety = cell.Handle();
    return view;
}

}  // namespace liro::host
