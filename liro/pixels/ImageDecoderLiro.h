// Float samples to bytes: trunc(pow((double)x, 0.4547069271758437) * 255.0), the power being
// SLEEF's Sleef_pow_u10. Samples at or above 1.0 give 255; samples at or below 0 and NaN give 0.
#pragma once

#include <stdint.h>

namespace ImageDecoderLiro {

uint8_t RGBByteFromHDRFloat(float sample);

}  // namespace ImageDecoderLiro
