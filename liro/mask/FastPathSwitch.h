// Whether the alpha-mask rows may take their fast path. The build defines LIRO_FAST_PATHS to 0 to
// run every row through the checked loop (the reference the fast path is proven against); left
// undefined, fast paths are on.
#pragma once

namespace liro::mask {

#if !defined(LIRO_FAST_PATHS)
inline constexpr bool kFastPaths = true;
#elif LIRO_FAST_PATHS
inline constexpr bool kFastPaths = true;
#else
inline constexpr bool kFastPaths = false;
#endif

}  // namespace liro::mask
