/* The host header read by a C compiler: it compiles as C11 without a warning, and the inline
 * helpers that fill the alpha-mask job give, in C, the answers worked out here by hand. */
#include <liro/liro.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;

#define EXPECT_EQ(actual, expected, what)                                                          \
    do {                                                                                           \
        const long long a_ = (long long)(actual), e_ = (long long)(expected);                      \
        if (a_ != e_) {                                                                            \
            fprintf(stderr, "%s:%d: %s: %s is %lld, expected %lld\n", __FILE__, __LINE__, what,    \
                    #actual, a_, e_);                                                              \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

static LiroRectangle Rect(int32_t x, int32_t y, int32_t width, int32_t height) {
    LiroRectangle r;
    r.X = x;
    r.Y = y;
    r.Width = width;
    r.Height = height;
    return r;
}

static void PlacesMasks(void) {
    static const struct {
        const char* name;
        LiroRectangle layer, mask;
        int32_t maskX, contextX, contextWidth;
    } cases[] = {
        {"inside the layer", {2, 2, 5, 4}, {3, 3, 2, 2}, 3, 3, 2},
        {"over the left edge", {2, 2, 5, 4}, {0, 1, 4, 3}, 0, 2, 2},
        {"over the right edge", {2, 2, 5, 4}, {6, 5, 9, 9}, 6, 6, 1},
        {"beside the layer", {2, 2, 5, 4}, {20, 0, 3, 3}, 20, 20, 0},
        /* Both X's move right by 2, so column -1 still reads sample column 0 at the row's pixel 1. */
        {"a layer left of the destination", {-2, 2, 6, 3}, {-1, 1, 3, 3}, 1, 1, 3},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const LiroMaskPlacement p = LiroPlaceMask(cases[i].layer, cases[i].mask);
        EXPECT_EQ(p.MaskRect.X, cases[i].maskX, cases[i].name);
        EXPECT_EQ(p.MaskRect.Y, cases[i].mask.Y, cases[i].name);
        EXPECT_EQ(p.MaskRect.Width, cases[i].mask.Width, cases[i].name);
        EXPECT_EQ(p.ContextRect.X, cases[i].contextX, cases[i].name);
        EXPECT_EQ(p.ContextRect.Width, cases[i].contextWidth, cases[i].name);
        EXPECT_EQ(p.ContextRect.Y, cases[i].layer.Y, cases[i].name);
    }
}

static void SizesScratchAndFlagsRows(void) {
    const LiroRectangle layer = Rect(2, 2, 5, 4);
    uint8_t flags[6];
    const uint8_t expected[6] = {1, 1, 1, 0, 0, 1}; /* rows 0, 1 above the layer; the mask covers 3, 4 */
    size_t y;
    EXPECT_EQ(LiroMaskAlphaBufferLength(layer), 5, "alpha buffer");
    EXPECT_EQ(LiroMaskAlphaBufferLength(Rect(0, 0, -3, 2)), 0, "alpha buffer of a layer without columns");
    EXPECT_EQ(LiroMaskEmptyFlagsLength(layer), 6, "flags");
    EXPECT_EQ(LiroMaskEmptyFlagsLength(Rect(0, -9, 4, 4)), 0, "flags of a layer above row 0");
    EXPECT_EQ(LiroMaskEmptyFlagsLength(Rect(0, 2147483647, 4, 4)), 2147483651LL, "flags past a view");
    LiroFillMaskEmptyFlags(flags, 6, layer, LiroPlaceMask(layer, Rect(3, 3, 2, 2)));
    for (y = 0; y < 6; ++y) EXPECT_EQ(flags[y], expected[y], "flag of a row");
    /* A mask beside the layer has no samples on any row. */
    LiroFillMaskEmptyFlags(flags, 6, layer, LiroPlaceMask(layer, Rect(20, 0, 3, 9)));
    for (y = 0; y < 6; ++y) EXPECT_EQ(flags[y], 1, "flag of a row beside the mask");
}

static void CutsBands(void) {
    static uint8_t transparency[40];
    LiroAlphaMaskJob job, band;
    LiroNativeArrayByte values1, values2;
    memset(&job, 0, sizeof job);
    memset(&values1, 0, sizeof values1);
    memset(&values2, 0, sizeof values2);

    job.Rect = Rect(1, 5, 3, 10);
    job.ByteDepth = 1;
    job.HasAlphaChannel = 1;
    job.AlphaChannel.Buffer = transparency;
    job.AlphaChannel.Length = 40;
    job.AlphaChannel.MinIndex = 0;
    job.AlphaChannel.MaxIndex = 39;
    values1.Length = 3;
    values2.Length = 4;
    band = LiroAlphaMaskBand(&job, 4, 3, values1, values2);
    EXPECT_EQ(band.Rect.X, 1, "band");
    EXPECT_EQ(band.Rect.Y, 9, "band");
    EXPECT_EQ(band.Rect.Width, 3, "band");
    EXPECT_EQ(band.Rect.Height, 3, "band");
    EXPECT_EQ(band.AlphaChannel.Buffer - transparency, 12, "band transparency");
    EXPECT_EQ(band.AlphaChannel.Length, 28, "band transparency");
    EXPECT_EQ(band.AlphaChannel.MinIndex, 0, "band transparency");
    EXPECT_EQ(band.AlphaChannel.MaxIndex, 27, "band transparency");
    EXPECT_EQ(band.Mask1AlphaBuffer.Length, 3, "band mask values");
    EXPECT_EQ(band.Mask2AlphaBuffer.Length, 4, "band mask values");

    /* A band past a short plane gets an empty view at its end, and fails on its first read. */
    band = LiroAlphaMaskBand(&job, 16, 2, values1, values2);
    EXPECT_EQ(band.AlphaChannel.Buffer - transparency, 40, "band past the plane");
    EXPECT_EQ(band.AlphaChannel.Length, 0, "band past the plane");
    EXPECT_EQ(band.AlphaChannel.MaxIndex, -1, "band past the plane");

    /* Without a transparency channel the view is not read and stays as it is. */
    job.HasAlphaChannel = 0;
    band = LiroAlphaMaskBand(&job, 4, 3, values1, values2);
    EXPECT_EQ(band.AlphaChannel.Buffer - transparency, 0, "band without transparency");
    EXPECT_EQ(band.AlphaChannel.Length, 40, "band without transparency");
}

int main(void) {
    PlacesMasks();
    SizesScratchAndFlagsRows();
    CutsBands();
    if (failures == 0) printf("liro.h as C: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
