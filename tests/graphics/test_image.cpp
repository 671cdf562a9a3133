/*
 * Tests Image, a handle whose shared data holds width, height, aspect ratio, a loaded flag,
 * optional pixels and an optional ImageCache. Blank, copied and zero-filled images are built, and
 * pixels are read by column and row. resize is checked to drop the pixels and report the new size
 * to the cache. Sizes of 2^30 pixels or more are checked to stop the program.
 */
#include "brisk/graphics/image.h"

#include "support/fatal.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace brisk;
using testing_support::expectFatal;

namespace {

// An ImageCache that records each resize call into a vector owned by the test; the vector must
// outlive the cache.
class RecordingCache : public ImageCache {
public:
    explicit RecordingCache(std::vector<std::pair<uint32_t, uint32_t>>& sizes) : sizes_(sizes) {}
    void resize(uint32_t width, uint32_t height) override { sizes_.emplace_back(width, height); }
    void upload(const uint32_t*) override {}

private:
    std::vector<std::pair<uint32_t, uint32_t>>& sizes_;
};

TEST(ImageTest, BlankImageHasASizeButNoPixels) {
    const Image image(4, 2);
    ASSERT_TRUE(image.data);
    EXPECT_EQ(image.data->width, 4u);
    EXPECT_EQ(image.data->height, 2u);
    // aspect is height over width: 2 / 4 = 0.5.
    EXPECT_EQ(image.data->aspect, 0.5f);
    EXPECT_FALSE(image.data->loaded);
    EXPECT_FALSE(image.data->cache);
    EXPECT_EQ(image.pixels(), nullptr);
    // With no pixels, pixel() answers 0 rather than failing.
    EXPECT_EQ(image.pixel(0, 0), 0u);

    const Rectangle bounds = image.bounds();
    // Bounds are 2 wide and 2 × aspect high, centred on the origin: x from -1 to 1, y from -0.5 to
    // 0.5.
    EXPECT_EQ(bounds.a, Point(-1, -0.5f));
    EXPECT_EQ(bounds.b, Point(1, 0.5f));
}

TEST(ImageTest, PixelsAreCopiedAndReadByColumnAndRow) {
    std::vector<uint32_t> source = {0x11, 0x12, 0x13, 0x21, 0x22, 0x23};
    const Image image(3, 2, source.data(), true);
    // Changing the source after construction must not reach the image, which keeps its own copy.
    source[0] = 0xDEAD;
    EXPECT_TRUE(image.data->loaded);
    EXPECT_NE(image.pixels(), source.data());
    EXPECT_FLOAT_EQ(image.data->aspect, 2.0f / 3);

    struct Case {
        uint32_t column, row, want;
    };
    // Pixels are stored row by row, so (2, 1) is index 1 × 3 + 2 = 5, which holds 0x23; any column
    // or row past the edge, up to 0xFFFFFFFF, answers 0.
    const Case cases[] = {
        {0, 0, 0x11}, {2, 0, 0x13}, {0, 1, 0x21}, {2, 1, 0x23},
        {3, 0, 0},    {0, 2, 0},    {3, 1, 0},    {0xFFFFFFFFu, 0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(image.pixel(c.column, c.row), c.want) << c.column << ", " << c.row;

    // With no source and loaded false, the image still gets a zero-filled buffer of 2 × 2 pixels.
    const Image blank(2, 2, nullptr, false);
    EXPECT_EQ(std::vector<uint32_t>(blank.pixels(), blank.pixels() + 4), std::vector<uint32_t>(4, 0));

    // Copying an Image shares its data, which raises the count to 2.
    const Image shared = image;
    EXPECT_EQ(shared.data, image.data);
    EXPECT_EQ(image.data->refCount(), 2);
}

TEST(ImageTest, ResizeDropsPixelsAndTellsTheCache) {
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    Image image(2, 2, nullptr, true);
    image.resize(8, 2);
    EXPECT_EQ(image.pixels(), nullptr);
    EXPECT_EQ(image.data->width, 8u);
    // aspect becomes 2 / 8 = 0.25, and loaded stays true after resize.
    EXPECT_EQ(image.data->aspect, 0.25f);
    EXPECT_TRUE(image.data->loaded);

    image.data->cache = new RecordingCache(sizes);
    image.resize(960, 640);
    // Only the second resize is recorded, because the cache was set after the first.
    EXPECT_EQ(sizes, (std::vector<std::pair<uint32_t, uint32_t>>{{960, 640}}));
    // b.y equals the aspect, here 640 / 960.
    EXPECT_FLOAT_EQ(image.bounds().b.y, 640.0f / 960);
}

TEST(ImageTest, EmptyImageAnswersNeutrally) {
    Image empty;
    EXPECT_FALSE(empty.data);
    EXPECT_EQ(empty.pixels(), nullptr);
    EXPECT_EQ(empty.pixel(0, 0), 0u);
    // On an image with no data, resize does nothing and creates none.
    empty.resize(4, 4);
    EXPECT_FALSE(empty.data);
}

TEST(ImageTest, SizesJustBelowTheLimitAreAccepted) {
    // (2^30) - 1 pixels, and 32767 × 32768 = 2^30 - 32768 pixels, both stay below the limit.
    const Image wide((1u << 30) - 1, 1);
    EXPECT_EQ(wide.data->width, (1u << 30) - 1);
    const Image square(32767, 32768);
    EXPECT_EQ(square.data->height, 32768u);
}

// A malformed file's sizes must never wrap a 32-bit pixel count into a small
// buffer: 2^30 pixels or more stop the program.
TEST(ImageDeathTest, TooManyPixelsAreFatal) {
    struct Case {
        std::function<void()> run;
        const char* message;
    };
    // 32768² is exactly 2^30; 65536² is 2^32, which wraps to 0 in 32 bits; 65537² wraps to 131073;
    // 4294967295 × 2 wraps to 4294967294. Each must be caught, whether it comes from the
    // constructor or from resize.
    const Case cases[] = {
        {[] { Image(32768, 32768, nullptr, false); }, "Image is too large: 32768x32768 pixels!"},
        {[] { Image(65536, 65536, nullptr, true); }, "Image is too large: 65536x65536 pixels!"},
        {[] { Image(65537, 65537, nullptr, true); }, "Image is too large: 65537x65537 pixels!"},
        {[] { Image(1u << 30, 1); }, "Image is too large: 1073741824x1 pixels!"},
        {[] { Image(1, 2).resize(4294967295u, 2); }, "Image is too large: 4294967295x2 pixels!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        expectFatal(c.run, c.message, "src/brisk/graphics/image.cpp");
    }
}

} // namespace
