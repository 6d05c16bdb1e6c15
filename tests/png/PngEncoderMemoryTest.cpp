// What the encoder holds beyond the image: about one band's worth per thread (its filtered rows
// and deflate's output for it) and the compressed bands at their own size. A large image that
// compresses to almost nothing is encoded in a child process whose address space allows the
// image and 40 MiB more; an encoder that kept deflate's worst-case bound per band (about 1 MiB
// each, 131 bands here) would run out.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <vector>

#include "png/PngWriter.h"

namespace liro::png {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // their shadow memory needs terabytes of address space
#else
constexpr bool kSanitized = false;
#endif

// The address space this process has mapped, in bytes.
size_t MappedBytes() {
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

enum ChildExit { kEncoded = 0, kOutOfMemory = 2, kOtherFailure = 3, kTooLarge = 4 };

TEST(PngEncoderMemory, HoldsAboutOneBandBeyondTheImage) {
    if (kSanitized) GTEST_SKIP() << "no address-space limit under the sanitizers";
    constexpr int kWidth = 4096, kHeight = 8192;  // 128 MiB of pixels, 63 rows per band
    constexpr size_t kAllowance = size_t{40} << 20;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = kOtherFailure;
        try {
            std::vector<Color32> pixels(static_cast<size_t>(kWidth) * kHeight, Color32{0, 0, 0, 0});
            pixels[pixels.size() / 2] = Color32{200, 100, 50, 255};
            const rlimit limit{MappedBytes() + kAllowance, MappedBytes() + kAllowance};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(kOtherFailure);
            for (const PngLevel level : {PngLevel::Fast, PngLevel::Default, PngLevel::Small}) {
                const std::vector<uint8_t> file = EncodePng(pixels, kWidth, kHeight, {level, 1});
                if (file.size() > (size_t{1} << 20)) _exit(kTooLarge);
            }
            code = kEncoded;
        } catch (const std::bad_alloc&) {
            code = kOutOfMemory;
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kEncoded) << "2: out of memory, 3: another failure, 4: a file over 1 MiB";
}

}  // namespace
}  // namespace liro::png
