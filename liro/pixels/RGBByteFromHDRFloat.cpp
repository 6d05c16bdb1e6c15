// Float samples to bytes. Inside (0, 1) the byte is trunc(Sleef_pow_u10((double)x,
// 0.4547069271758437) * 255.0), read from the tables of that curve. Outside it the byte
// saturates: samples at or above 1.0 (+inf too) give 255, samples at or below 0 (-0.0 too) and
// NaN give 0, rather than the low 8 bits of an out-of-range product, which would turn slightly
// over-bright samples dark (1.5 would give 50).
#include "pixels/ImageDecoderLiro.h"
#include "pixels/PowerTables.h"

namespace ImageDecoderLiro {

uint8_t RGBByteFromHDRFloat(float sample) { return liro::HdrByteFromTable(sample); }

}  // namespace ImageDecoderLiro
