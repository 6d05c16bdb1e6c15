// Writes liro's power tables (see liro/pixels/PowerTables.h) as a C++ source file.
//   liro_power_tables <output.cpp>
// Every value comes from SLEEF's scalar Sleef_pow_u10, the function whose results the library must
// reproduce. Both curves are monotone, so the smallest value reaching each byte is found by
// bisection over the bit patterns of the positive numbers (ordered like the numbers themselves).
// Before writing anything the generator checks what the library's lookup relies on: the curve is
// monotone around every threshold, no byte is skipped, every bucket holds at most one threshold,
// and the buckets' lowest value gives 0 and their highest 255. A failed check fails the build.
#include <sleef.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "pixels/PowerTables.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "liro_power_tables: %s\n", what.c_str());
    std::exit(1);
}

// RGBByteFromHDRFloat's formula for a sample in (0, 1), as the byte before wrapping.
int HdrByte(float x) {
    const double q = Sleef_pow_u10(static_cast<double>(x), 0.4547069271758437) * 255.0;
    return static_cast<int32_t>(q) & 0xFF;
}

// The sRGB transfer of Lab rows, limited to 0..255.
int SrgbByte(double v) {
    const double encoded = v > 0.0031308 ? 1.055 * Sleef_pow_u10(v, 0.4166666666666667) - 0.055 : 12.92 * v;
    const double scaled = std::trunc(encoded * 256.0);
    if (scaled >= 255.0) return 255;
    if (scaled < 0.0) return 0;
    return static_cast<int>(scaled);
}

template <typename Real, typename Bits>
Real FromBits(Bits bits) {
    Real value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

template <typename Real, typename Bits>
Bits ToBits(Real value) {
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The smallest positive value in (low, high] whose byte is `target` or more; byteOf(high) must
// reach it and byteOf(low) must not.
template <typename Real, typename Bits, typename ByteOf>
Real SmallestReaching(int target, Bits low, Bits high, ByteOf byteOf) {
    while (high - low > 1) {
        const Bits middle = low + (high - low) / 2;
        if (byteOf(FromBits<Real>(middle)) >= target)
            high = middle;
        else
            low = middle;
    }
    return FromBits<Real>(high);
}

template <typename Real, typename Bits, typename ByteOf>
void CheckAround(const char* name, const Real (&thresholds)[257], int lastFromCurve, ByteOf byteOf) {
    constexpr Bits kNeighbourhood = 4096;
    for (int v = 1; v <= lastFromCurve; ++v) {
        const Bits at = ToBits<Real, Bits>(thresholds[v]);
        if (v > 1 && !(thresholds[v] > thresholds[v - 1]))
            Fail(std::string(name) + ": byte " + std::to_string(v) + " is skipped");
        for (Bits k = 1; k <= kNeighbourhood; ++k) {
            if (byteOf(FromBits<Real>(at - k)) >= v || byteOf(FromBits<Real>(at + k - 1)) < v)
                Fail(std::string(name) + ": not monotone around the threshold of byte " + std::to_string(v));
        }
    }
}

// byteOfBucket[i]: the byte of the bucket's first value, i.e. the count of thresholds at or
// below it. A bucket may contain at most one threshold above its first value. The lookup limits
// every value to the buckets' range, so their lowest value must give 0 and their highest 255.
template <typename Real, typename Bits>
void FillBuckets(const char* name, const Real (&thresholds)[257], Bits firstBucket, Bits bucketCount, int shift,
                 uint8_t* byteOfBucket) {
    if (!(FromBits<Real>(firstBucket << shift) < thresholds[1]))
        Fail(std::string(name) + ": the lowest value of the buckets does not give 0");
    if (!(FromBits<Real>(((firstBucket + bucketCount) << shift) - 1) >= thresholds[255]))
        Fail(std::string(name) + ": the highest value of the buckets does not give 255");
    for (Bits i = 0; i < bucketCount; ++i) {
        const Real low = FromBits<Real>((firstBucket + i) << shift);
        const Real high = FromBits<Real>(((firstBucket + i + 1) << shift) - 1);
        int atOrBelowLow = 0, inside = 0;
        for (int v = 1; v <= 255; ++v) {
            if (thresholds[v] <= low) ++atOrBelowLow;
            else if (thresholds[v] <= high) ++inside;
        }
        if (inside > 1) Fail(std::string(name) + ": a bucket holds more than one threshold");
        byteOfBucket[i] = static_cast<uint8_t>(atOrBelowLow);
    }
}

// The entries of the vector lookup (PowerTables.h): the bucket's first byte at bit `firstShift`, and
// below it the low `shift` bits of the next threshold when it lies in the bucket, else 2^shift.
template <typename Real, typename Bits>
void FillBucketEntries(const Real (&thresholds)[257], Bits firstBucket, Bits bucketCount, int shift, int firstShift,
                       const uint8_t* byteOfBucket, Bits* entries) {
    const Bits lowMask = (Bits{1} << shift) - 1;
    for (Bits i = 0; i < bucketCount; ++i) {
        const Bits next = ToBits<Real, Bits>(thresholds[byteOfBucket[i] + 1]);
        const Bits low = (next >> shift) == firstBucket + i ? (next & lowMask) : lowMask + 1;
        entries[i] = static_cast<Bits>(Bits{byteOfBucket[i]} << firstShift) | low;
    }
}

template <typename Bits>
void WriteEntries(std::FILE* out, const char* type, const char* name, const char* countName, const Bits* values,
                  size_t count) {
    std::fprintf(out, "const %s %s[%s] = {\n", type, name, countName);
    for (size_t i = 0; i < count; ++i)
        std::fprintf(out, "%s0x%" PRIx64 "u,%s", i % 8 == 0 ? "    " : " ", static_cast<uint64_t>(values[i]),
                     i % 8 == 7 ? "\n" : "");
    std::fprintf(out, "\n};\n\n");
}

void WriteFloats(std::FILE* out, const char* name, const float* values, size_t count) {
    std::fprintf(out, "const float %s[%zu] = {\n", name, count);
    for (size_t i = 0; i < count; ++i)
        if (std::isinf(values[i]))
            std::fprintf(out, "    __builtin_inff(),%s", i % 4 == 3 ? "\n" : "");
        else
            std::fprintf(out, "    %af,%s", static_cast<double>(values[i]), i % 4 == 3 ? "\n" : "");
    std::fprintf(out, "};\n\n");
}

void WriteDoubles(std::FILE* out, const char* name, const double* values, size_t count) {
    std::fprintf(out, "const double %s[%zu] = {\n", name, count);
    for (size_t i = 0; i < count; ++i) {
        if (std::isinf(values[i]))
            std::fprintf(out, "    __builtin_inf(),%s", i % 4 == 3 ? "\n" : "");
        else
            std::fprintf(out, "    %a,%s", values[i], i % 4 == 3 ? "\n" : "");
    }
    std::fprintf(out, "};\n\n");
}

void WriteBytes(std::FILE* out, const char* name, const char* countName, const uint8_t* values, size_t count) {
    std::fprintf(out, "const uint8_t %s[%s] = {\n", name, countName);
    for (size_t i = 0; i < count; ++i) std::fprintf(out, "%s%d,%s", i % 16 == 0 ? "    " : " ", values[i], i % 16 == 15 ? "\n" : "");
    std::fprintf(out, "\n};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) Fail("usage: liro_power_tables <output.cpp>");

    // Float samples: bytes 1..254 come from the curve inside (0, 1); the largest float below 1.0
    // must stay below 255, and 1.0 itself (with everything above it) saturates to 255.
    const uint32_t hdrOne = ToBits<float, uint32_t>(1.0f);
    if (HdrByte(FromBits<float>(hdrOne - 1)) != 254) Fail("hdr: the largest float below 1.0 does not give 254");
    float hdrThresholds[257] = {};
    for (int v = 1; v <= 254; ++v)
        hdrThresholds[v] = SmallestReaching<float>(v, uint32_t{0}, hdrOne - 1, HdrByte);
    hdrThresholds[255] = 1.0f;
    hdrThresholds[256] = std::numeric_limits<float>::infinity();
    CheckAround<float, uint32_t>("hdr", hdrThresholds, 254, [hdrOne](float x) {
        return ToBits<float, uint32_t>(x) >= hdrOne ? 255 : HdrByte(x);
    });
    uint8_t hdrBuckets[liro::kHdrBucketCount];
    FillBuckets<float, uint32_t>("hdr", hdrThresholds, liro::kHdrFirstBucket, liro::kHdrBucketCount,
                                 liro::kHdrBucketShift, hdrBuckets);

    uint32_t hdrEntries[liro::kHdrBucketCount];
    FillBucketEntries<float, uint32_t>(hdrThresholds, liro::kHdrFirstBucket, liro::kHdrBucketCount,
                                       liro::kHdrBucketShift, liro::kHdrEntryFirstShift, hdrBuckets, hdrEntries);

    // sRGB transfer: bisection between +0 and 2.0, where the byte is limited to 255.
    const uint64_t srgbHigh = ToBits<double, uint64_t>(2.0);
    double srgbThresholds[257] = {};
    for (int v = 1; v <= 255; ++v)
        srgbThresholds[v] = SmallestReaching<double>(v, uint64_t{0}, srgbHigh, SrgbByte);
    srgbThresholds[256] = std::numeric_limits<double>::infinity();
    CheckAround<double, uint64_t>("srgb", srgbThresholds, 255, SrgbByte);
    uint8_t srgbBuckets[liro::kSrgbBucketCount];
    FillBuckets<double, uint64_t>("srgb", srgbThresholds, liro::kSrgbFirstBucket, liro::kSrgbBucketCount,
                                  liro::kSrgbBucketShift, srgbBuckets);
    uint64_t srgbEntries[liro::kSrgbBucketCount];
    FillBucketEntries<double, uint64_t>(srgbThresholds, liro::kSrgbFirstBucket, liro::kSrgbBucketCount,
                                        liro::kSrgbBucketShift, liro::kSrgbEntryFirstShift, srgbBuckets, srgbEntries);

    const std::string path = argv[1];
    const std::string temporary = path + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) Fail("cannot write " + temporary);
    std::fprintf(out,
                 "// Generated by tools/power_tables from SLEEF's Sleef_pow_u10 at build time; not to be edited.\n"
                 "#include \"pixels/PowerTables.h\"\n\nnamespace liro {\n\n");
    WriteFloats(out, "HdrByteThresholds", hdrThresholds, 257);
    WriteBytes(out, "HdrByteOfBucket", "kHdrBucketCount", hdrBuckets, liro::kHdrBucketCount);
    WriteDoubles(out, "SrgbByteThresholds", srgbThresholds, 257);
    WriteBytes(out, "SrgbByteOfBucket", "kSrgbBucketCount", srgbBuckets, liro::kSrgbBucketCount);
    WriteEntries(out, "uint32_t", "HdrBucketEntries", "kHdrBucketCount", hdrEntries, liro::kHdrBucketCount);
    WriteEntries(out, "uint64_t", "SrgbBucketEntries", "kSrgbBucketCount", srgbEntries, liro::kSrgbBucketCount);
    std::fprintf(out, "}  // namespace liro\n");
    if (std::fclose(out) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) Fail("cannot write " + path);
    return 0;
}
