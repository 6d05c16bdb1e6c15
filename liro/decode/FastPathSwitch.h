// Whether rows may take their fast paths, for both jobs. The build defines LIRO_FAST_PATHS to 0 to
// run every row through the checked loops (the reference the fast paths are proven against); left
// undefined, fast paths are on.
#pragma once

#ifndef LIRO_FAST_PATHS
#define LIRO_FAST_PATHS 1
#endif

namespace liro {

inline constexpr bool kFastPaths = LIRO_FAST_PATHS != 0;

}  // namespace liro
