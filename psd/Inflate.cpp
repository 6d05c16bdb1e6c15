/*
 * Inflates one zlib stream in a single call into a buffer of the expected size and sorts how it
 * ended into an outcome, throwing only when no decompressor can be allocated.
 */
#include "Inflate.h"

#include <libdeflate.h>

#include <memory>

namespace liro::psd {

InflateOutcome InflateZlib(const uint8_t* source, size_t sourceBytes, uint8_t* output, size_t outputBytes) {
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!decompressor) throw std::bad_alloc();
    size_t produced = 0;
    switch (libdeflate_zlib_decompress(decompressor.get(), source, sourceBytes, output, outputBytes, &produced)) {
        case LIBDEFLATE_SUCCESS:
            // Because it is given `&produced`, libdeflate counts a stream that ends early as a
            // success, so only this comparison finds a short one.
            return {produced == outputBytes ? InflateResult::Complete : InflateResult::Short, produced};
        case LIBDEFLATE_INSUFFICIENT_SPACE: return {InflateResult::Long, outputBytes};
        default: return {InflateResult::BadData, 0};
    }
}

}  // namespace liro::psd
