// A LiroDecoderJob record filled by hand over buffers the test owns, run through the library's
// decoder entry on the calling thread (one range over all rows). Every pixel starts as kUntouched.
#pragma once

#include <gtest/gtest.h>
#include <liro/liro.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "AccessRecorder.h"
#include "TestLibrary.h"

namespace liro::test {

inline constexpr Color32 kUntouched{1, 2, 3, 0xFF};

// The colour bytes of a pixel, comparable and printable.
struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
inline Rgb RgbOf(const Color32& p) { return Rgb{p.r, p.g, p.b}; }
inline constexpr Rgb kUntouchedRgb{kUntouched.r, kUntouched.g, kUntouched.b};

// Float samples in machine byte order, as the bytes of a plane.
inline std::vector<uint8_t> FloatPlane(std::initializer_list<float> values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// 16-bit samples: `high` at offset 1 (the byte the decoder reads), `low` at offset 0.
inline std::vector<uint8_t> SixteenBitPlane(const std::vector<uint8_t>& high, uint8_t low) {
    std::vector<uint8_t> bytes;
    for (const uint8_t value : high) {
        bytes.push_back(low);
        bytes.push_back(value);
    }
    return bytes;
}

class DecoderRecord {
public:
    DecoderRecord(int32_t decodeType, Rectangle rect, int32_t dstWidth, int32_t dstHeight, int32_t byteDepth = 1)
        : pixels(static_cast<size_t>(dstWidth) * dstHeight, kUntouched), dstWidth_(dstWidth) {
        job.Rect = rect;
        job.DstWidth = dstWidth;
        job.ByteDepth = byteDepth;
        job.DecodeType = decodeType;
        job.ColorChannel0 = job.ColorChannel1 = job.ColorChannel2 = job.ColorChannel3 = views_.Empty();
        job.ColorModeData = views_.Empty();
        job.DstPixels = views_.View(pixels);
    }

    // Planes in the order of the record: 0..3 the colour channels.
    void SetPlane(int channel, std::vector<uint8_t> data) { *Plane(channel) = Bytes(std::move(data)); }
    void SetPalette(std::vector<uint8_t> data) { job.ColorModeData = Bytes(std::move(data)); }

    void Run() { RunDecoderRows(job, job.Rect.Height); }
    // The error the run raises (the test fails when it raises none).
    host::LiroError RunError() {
        return CaptureError([this] { Run(); });
    }

    // Every access of one run, as the host sees it: each view's handle is made stale, so every
    // read and write asks the scripted services. Entries are "R ch0".."R ch3", "R palette",
    // "R dst" and "W dst". A run that raises leaves the accesses up to the failure in `accesses`.
    std::vector<std::string> RunAndRecordAccesses() {
        const std::pair<const char*, NativeArrayByte*> byteViews[] = {
            {"ch0", &job.ColorChannel0}, {"ch1", &job.ColorChannel1},    {"ch2", &job.ColorChannel2},
            {"ch3", &job.ColorChannel3}, {"palette", &job.ColorModeData},
        };
        ScriptedBinding binding;
        Script().ranges = {{0, job.Rect.Height}};
        accesses.clear();
        AccessRecorder recorder(accesses);
        for (const auto& [name, view] : byteViews) recorder.Watch(name, view->Safety);
        recorder.Watch("dst", job.DstPixels.Safety);
        Run();
        return accesses;
    }

    Color32& At(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * dstWidth_ + x]; }
    // The colours of the layer's row k.
    std::vector<Rgb> Row(int32_t k) {
        std::vector<Rgb> row;
        for (int32_t x = 0; x < job.Rect.Width; ++x) row.push_back(RgbOf(At(job.Rect.X + x, job.Rect.Y + k)));
        return row;
    }
    bool AllUntouched() const {
        for (const Color32& p : pixels)
            if (p.r != kUntouched.r || p.g != kUntouched.g || p.b != kUntouched.b || p.a != kUntouched.a) return false;
        return true;
    }

    LiroDecoderJob job{};
    std::vector<Color32> pixels;
    std::vector<std::string> accesses;

private:
    NativeArrayByte* Plane(int channel) {
        NativeArrayByte* planes[] = {&job.ColorChannel0, &job.ColorChannel1, &job.ColorChannel2, &job.ColorChannel3};
        return planes[channel];
    }
    NativeArrayByte Bytes(std::vector<uint8_t> data) { return views_.View(storage_.emplace_back(std::move(data))); }

    ViewFactory views_;
    std::deque<std::vector<uint8_t>> storage_;
    int32_t dstWidth_;
};

}  // namespace liro::test
