// The host header in a C++ translation unit that has its own global Rectangle, Color32,
// NativeArray, AtomicSafetyHandle and RowDecodeType: it compiles, the liro records are reached as
// LiroRectangle or liro::Rectangle, and the engine's names keep meaning the engine's types.
#include "HostTypesBeside.h"

template <typename T>
struct NativeArray {
    T* Data;
};

#include <liro/liro.h>

#include <type_traits>

static_assert(std::is_same_v<liro::Rectangle, LiroRectangle>);
static_assert(std::is_same_v<liro::Color32, LiroColor32>);
static_assert(std::is_same_v<liro::NativeArray<uint8_t>, LiroNativeArrayByte>);
static_assert(std::is_same_v<liro::NativeArrayColor32, LiroNativeArrayColor32>);
static_assert(std::is_same_v<liro::AtomicSafetyHandle, LiroAtomicSafetyHandle>);
static_assert(!std::is_same_v<Rectangle, liro::Rectangle>);
static_assert(sizeof(NativeArray<int>) == sizeof(int*));
static_assert(liro::RowDecodeType_Lab == LiroRowDecodeType_Lab && RowDecodeType_Lab == 101);

namespace engine {

// Host code inside namespace liro's reach uses the short names.
int DecodeTypeOf(const liro::Rectangle& rect) {
    LiroDecoderJob job{};
    job.Rect = rect;
    job.DecodeType = liro::RowDecodeType_Grayscale;
    return job.DecodeType;
}

}  // namespace engine

int main() {
    const Rectangle own{0.5f, 0.5f, 2.5f, 2.5f};
    const liro::Rectangle layer{1, 2, 3, 4};
    return own.Right == 2.5f && engine::DecodeTypeOf(layer) == 5 ? 0 : 1;
}
