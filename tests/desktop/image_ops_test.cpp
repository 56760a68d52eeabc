// Boxes to pixels, crops, area-average drawing, fingerprints and Base64.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "desktop/base64.h"
#include "desktop/image_ops.h"

namespace vornik {
namespace {

Image filled(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    Image img(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.pixel(x, y);
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
    return img;
}

// Each pixel's red channel tells where it came from: x + 10 * y.
Image numbered(uint32_t w, uint32_t h) {
    Image img = filled(w, h, 0, 0, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) img.pixel(x, y)[0] = uint8_t(x + 10 * y);
    return img;
}

TEST(BoxToPixels, FloorsTheCornerAndCeilsTheSizeToAtLeastOne) {
    struct Row {
        Rect box;
        uint32_t w, h;
        PixelRect want;
    };
    const Row rows[] = {
        {{0.5, 0.5, 0, 0}, 1600, 1200, {800, 600, 1, 1}},
        {{0.25, 0.1, 0.1, 0.05}, 1001, 601, {250, 60, 101, 31}},
        {{0, 0, 1, 1}, 640, 400, {0, 0, 640, 400}},
        {{-0.01, 0.999, 0.001, 0.5}, 100, 100, {-1, 99, 1, 50}},
        {{0.1, 0.1, -0.5, -1}, 100, 100, {10, 10, 1, 1}},
    };
    for (const Row& r : rows) EXPECT_EQ(box_to_pixels(r.box, r.w, r.h), r.want) << r.box.x << "," << r.box.y;
    EXPECT_FALSE(box_to_pixels({NAN, 0, 1, 1}, 10, 10));
    EXPECT_FALSE(box_to_pixels({0, 0, INFINITY, 1}, 10, 10));
}

TEST(CropBox, CutsTheBoxAndClipsItToThePicture) {
    Image img = numbered(10, 8);
    auto inside = crop_box(img, {0.2, 0.25, 0.3, 0.25});
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->width, 3u);
    EXPECT_EQ(inside->height, 2u);
    EXPECT_EQ(inside->pixel(0, 0)[0], 2 + 20);
    EXPECT_EQ(inside->pixel(2, 1)[0], 4 + 30);

    auto partly = crop_box(img, {0.8, -0.25, 0.5, 0.5});  // x 8..12, y -2..2
    ASSERT_TRUE(partly);
    EXPECT_EQ(partly->width, 2u);
    EXPECT_EQ(partly->height, 2u);
    EXPECT_EQ(partly->pixel(0, 0)[0], 8);

    EXPECT_FALSE(crop_box(img, {1.2, 0.1, 0.1, 0.1}));
    EXPECT_FALSE(crop_box(img, {0.1, -0.5, 0.1, 0.2}));
    EXPECT_FALSE(crop_box(img, {0.1, 0.1, NAN, 0.1}));
    EXPECT_FALSE(crop_box(Image{}, {0, 0, 1, 1}));
}

TEST(ReadPixels, AveragesTheAreaEachTargetPixelCovers) {
    // One black and one white pixel make one mid-grey pixel.
    Image two = filled(2, 1, 0, 0, 0);
    two.pixel(1, 0)[0] = two.pixel(1, 0)[1] = two.pixel(1, 0)[2] = 255;
    EXPECT_EQ(read_pixels(two, 1, 1), (std::vector<uint8_t>{128, 128, 128, 255}));

    // A uniform picture stays exactly its colour at any size, enlarged or reduced.
    Image flat = filled(37, 23, 12, 200, 99);
    for (auto [w, h] : {std::pair{1u, 1u}, {32u, 18u}, {16u, 9u}, {100u, 50u}}) {
        auto px = read_pixels(flat, w, h);
        ASSERT_TRUE(px);
        ASSERT_EQ(px->size(), size_t(w) * h * 4);
        for (size_t i = 0; i < px->size(); i += 4) ASSERT_EQ(std::vector<uint8_t>(px->begin() + long(i), px->begin() + long(i) + 4), (std::vector<uint8_t>{12, 200, 99, 255}));
    }

    // Three columns into two: the middle one is split between both.
    Image three = filled(3, 1, 0, 0, 0);
    three.pixel(0, 0)[0] = 30, three.pixel(1, 0)[0] = 90, three.pixel(2, 0)[0] = 150;
    auto px = read_pixels(three, 2, 1);
    ASSERT_TRUE(px);
    EXPECT_EQ((*px)[0], 50);   // (30 * 1 + 90 * 0.5) / 1.5
    EXPECT_EQ((*px)[4], 130);  // (90 * 0.5 + 150 * 1) / 1.5

    EXPECT_FALSE(read_pixels(Image{}, 1, 1));
    EXPECT_FALSE(read_pixels(flat, 0, 5));
}

TEST(FrameFingerprint, HashesSixteenBrightnessLevelsOfASixteenByNineDrawing) {
    auto fnv = [](uint64_t level) {
        uint64_t h = 0xcbf29ce484222325ull;
        for (int i = 0; i < 144; ++i) h = (h ^ level) * 0x100000001b3ull;
        return h;
    };
    EXPECT_EQ(frame_fingerprint(filled(160, 90, 0, 0, 0)), fnv(0));
    EXPECT_EQ(frame_fingerprint(filled(800, 600, 255, 255, 255)), fnv(15));
    EXPECT_EQ(frame_fingerprint(filled(33, 17, 90, 90, 90)), fnv(270 * 21846 >> 20));
    // A change that keeps every level keeps the fingerprint; one that moves a level does not.
    EXPECT_EQ(frame_fingerprint(filled(160, 90, 90, 90, 91)), frame_fingerprint(filled(160, 90, 90, 90, 90)));
    Image changed = filled(160, 90, 0, 0, 0);
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 10; ++x) changed.pixel(x, y)[0] = changed.pixel(x, y)[1] = 255;
    EXPECT_NE(frame_fingerprint(changed), fnv(0));
    EXPECT_EQ(frame_fingerprint(Image{}), 0u);
}

TEST(Base64, StandardAlphabetWithPadding) {
    struct Row {
        std::vector<uint8_t> in;
        std::string out;
    };
    const Row rows[] = {
        {{}, ""},
        {{'a'}, "YQ=="},
        {{'a', 'b'}, "YWI="},
        {{'a', 'b', 'c'}, "YWJj"},
        {{'a', 'b', 'c', 'd'}, "YWJjZA=="},
        {{0xfb, 0xff, 0xfe}, "+//+"},
        {{0, 0, 0, 0xff}, "AAAA/w=="},
    };
    for (const Row& r : rows) EXPECT_EQ(base64_encode(r.in), r.out) << r.out;
}

}  // namespace
}  // namespace vornik
