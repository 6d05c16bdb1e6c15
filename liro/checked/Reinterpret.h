// The float view of a byte view: the same memory and safety handle, Length / 4 elements, always
// unrestricted. The size test runs every time a view is taken, before any element is touched.
#pragma once

#include "Records.h"

namespace liro {

// Returns when the sizes line up; otherwise raises "System.InvalidOperationException".
template <typename U>
void CheckReinterpretSize(int64_t tSize, int64_t uSize, int32_t expectedTypeSize, int64_t byteLen, int64_t uLen);
template <>
void CheckReinterpretSize<float>(int64_t tSize, int64_t uSize, int32_t expectedTypeSize, int64_t byteLen,
                                 int64_t uLen);

namespace NativeArrayUnsafeUtility {
template <typename U>
inline NativeArray<U> ConvertExistingDataToNativeArray(void* buffer, int32_t length) {
    NativeArray<U> view{};
    view.Buffer = static_cast<U*>(buffer);
    view.Length = length;
    view.MinIndex = 0;
    view.MaxIndex = length - 1;
    return view;
}
}  // namespace NativeArrayUnsafeUtility

template <typename U>
inline NativeArray<U> InternalReinterpret(const NativeArray<uint8_t>& source, int32_t length) {
    NativeArray<U> view = NativeArrayUnsafeUtility::ConvertExistingDataToNativeArray<U>(source.Buffer, length);
    view.Safety = source.Safety;
    view.HostLabel = source.HostLabel;
    return view;
}

template <typename U>
inline NativeArray<U> Reinterpret(const NativeArray<uint8_t>& source);

template <>
inline NativeArray<float> Reinterpret<float>(const NativeArray<uint8_t>& source) {
    CheckReinterpretSize<float>(1, sizeof(float), 1, source.Length, source.Length / 4);
    return InternalReinterpret<float>(source, source.Length / 4);
}

}  // namespace liro
