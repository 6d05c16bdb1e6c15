// The fast paths read nothing past a row's last sample and write nothing past its last pixel:
// every plane, the palette and DstPixels end where an inaccessible page begins, and libliro.so
// decodes rows of every width up to a few blocks of eight, at every depth. A read or write past
// the end would fault; the pixels must be the checked loops'.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DecoderRuns.h"
#include "GuardPage.h"
#include "layers/DecodeTypes.h"

namespace liro::test {
namespace {

struct TypeCase {
    int32_t decodeType, byteDepth, planeCount;
    bool palette;
};

// Every decode type at every byte depth its converter takes (layers/DecodeTypes.h).
std::vector<TypeCase> EveryTypeAndDepth() {
    std::vector<TypeCase> cases;
    for (const liro::layers::DecodeTypeFacts& facts : liro::layers::kDecodeTypes)
        for (const int32_t byteDepth : facts.byteDepths)
            if (byteDepth != 0) cases.push_back({facts.type, byteDepth, facts.colorPlanes, facts.readsPalette});
    return cases;
}

TEST(RowReadsStayInsideTheRun, EveryPlaneAndTheDestinationEndAtAnInaccessiblePage) {
    const std::vector<TypeCase> cases = EveryTypeAndDepth();
    for (const TypeCase& c : cases) {
        for (int32_t width = 1; width <= 72; ++width) {
            // Two rows, the second one read: a bitmap row then starts inside a byte.
            const size_t samples = 2 * static_cast<size_t>(width);
            const size_t planeBytes = c.decodeType == RowDecodeType_Bitmap ? (samples + 7) / 8 : samples * c.byteDepth;
            std::vector<std::unique_ptr<BeforeGuardPage>> memory;
            ViewFactory views;
            LiroDecoderJob job{};
            job.Rect = Rectangle{0, 0, width, 2};
            job.DstWidth = width;
            job.ByteDepth = c.byteDepth;
            job.DecodeType = c.decodeType;
            NativeArrayByte* planes[] = {&job.ColorChannel0, &job.ColorChannel1, &job.ColorChannel2, &job.ColorChannel3};
            for (int p = 0; p < 4; ++p) {
                if (p >= c.planeCount) {
                    *planes[p] = views.Empty();
                    continue;
                }
                uint8_t* data = memory.emplace_back(std::make_unique<BeforeGuardPage>(planeBytes))->Data();
                for (size_t i = 0; i < planeBytes; ++i) data[i] = static_cast<uint8_t>(i * 37 + p * 101 + width);
                if (c.byteDepth == 4)
                    for (size_t i = 0; i < samples; ++i) {
                        const float x = static_cast<float>((i * 7 + p) % 23) / 22.0f;
                        std::memcpy(data + 4 * i, &x, 4);
                    }
                *planes[p] = views.View(data, static_cast<int32_t>(planeBytes));
            }
            if (c.palette) {
                uint8_t* data = memory.emplace_back(std::make_unique<BeforeGuardPage>(768))->Data();
                for (size_t i = 0; i < 768; ++i) data[i] = static_cast<uint8_t>(i * 11);
                job.ColorModeData = views.View(data, 768);
            } else {
                job.ColorModeData = views.Empty();
            }
            auto* pixels = reinterpret_cast<Color32*>(
                memory.emplace_back(std::make_unique<BeforeGuardPage>(samples * sizeof(Color32)))->Data());
            job.DstPixels = views.View(pixels, static_cast<int32_t>(samples));

            const std::string what = "type " + std::to_string(c.decodeType) + " depth " + std::to_string(c.byteDepth) +
                                     " width " + std::to_string(width);
            std::memset(static_cast<void*>(pixels), 0x5C, samples * sizeof(Color32));
            BindInternalCopy();
            for (int32_t row = 0; row < 2; ++row) Execute(job, row);
            const std::vector<uint8_t> checked(reinterpret_cast<uint8_t*>(pixels),
                                               reinterpret_cast<uint8_t*>(pixels + samples));
            std::memset(static_cast<void*>(pixels), 0x5C, samples * sizeof(Color32));
            RunDecoderRows(job, 2);
            const std::vector<uint8_t> shipped(reinterpret_cast<uint8_t*>(pixels),
                                               reinterpret_cast<uint8_t*>(pixels + samples));
            ASSERT_EQ(FirstDifference(shipped, checked), -1) << what;
        }
    }
}

}  // namespace
}  // namespace liro::test
