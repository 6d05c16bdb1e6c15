// Decode types whose converters are not built yet decode nothing, like unknown types.
#include "decode/LiroDecoderJob.h"

void SetLiroRowRgb32(const LiroDecoderJob&, int32_t, int32_t, int32_t) {}
void SetLiroRowGrayscale32(const LiroDecoderJob&, int32_t, int32_t, int32_t) {}
void SetLiroRowCmyk(const LiroDecoderJob&, int32_t, int32_t, int32_t) {}
void SetLiroRowBitmap(const LiroDecoderJob&, int32_t, int32_t, int32_t) {}
void SetLiroRowGrayscale(const LiroDecoderJob&, int32_t, int32_t, int32_t) {}
void SetLiroRowIndexed(const LiroDecoderJob&, int32_t, int32_t, int32_t) {}
void SetLiroRowLab(const LiroDecoderJob&, int32_t, int32_t, int32_t) {}
