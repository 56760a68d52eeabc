// The host's frame cache and box readings on a scripted capture and a virtual clock.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "desktop/capture.h"

namespace vornik {
namespace {

struct FakeCapture : PlatformCapture {
    std::deque<Result<Image>> answers;  // empty: a fresh 4 x 2 picture of red `next`, green 10 x column
    std::vector<int32_t> asked;
    uint8_t next = 10;
    std::vector<bool> pointer_asked;  // per box capture
    Point pointer{3, 4};

    Result<BoxPixels> capture_box(int32_t window_id, const Rect& box, bool with_pointer) override {
        pointer_asked.push_back(with_pointer);
        auto got = PlatformCapture::capture_box(window_id, box, with_pointer);
        if (got && with_pointer) got->pointer = pointer;
        pointer.x += 1;
        return got;
    }

    Result<Image> capture_window(int32_t id) override {
        asked.push_back(id);
        if (!answers.empty()) {
            auto a = std::move(answers.front());
            answers.pop_front();
            return a;
        }
        Image img(4, 2);
        for (size_t i = 0; i < img.rgba.size(); i += 4)
            img.rgba[i] = next, img.rgba[i + 1] = uint8_t(i / 4 % 4 * 10), img.rgba[i + 2] = 0, img.rgba[i + 3] = 255;
        ++next;
        return img;
    }
};

struct TextEngineStub : TextEngine {
    Result<std::vector<RecognizedLine>> recognize(const Image& picture, bool) override {
        last_size = {picture.width, picture.height};
        return std::vector<RecognizedLine>{{TextItem{"Play", 0.1, 0.2, 0.3, 0.4, 0.9f}, {}}};
    }
    std::pair<uint32_t, uint32_t> last_size;
};

class FrameCacheTest : public ::testing::Test {
protected:
    FakeCapture capture;
    std::optional<WindowInfo> window = WindowInfo{"Roblox", {0, 0, 4, 2}, 7, 42, 0};
    Instant now = from_s(10);
    FrameCache frames{capture, [this] { return window; }, [this] { return now; }};

    uint8_t red(const Rect& box) {
        auto c = box_mean_color(frames, box);
        EXPECT_TRUE(c) << c.error();
        return c ? (*c)[0] : 0;
    }
};

TEST_F(FrameCacheTest, ReadingsWithin150msShareOneCapture) {
    EXPECT_EQ(red({0, 0, 1, 1}), 10);
    now += from_ms(149);
    EXPECT_EQ(red({0, 0, 1, 1}), 10);
    now += from_ms(1);  // 150 ms: too old
    EXPECT_EQ(red({0, 0, 1, 1}), 11);
    now += from_ms(200);
    EXPECT_EQ(red({0, 0, 1, 1}), 12);
    EXPECT_EQ(capture.asked, (std::vector<int32_t>{42, 42, 42}));
}

// Only the boxes asked for are captured; a box inside one captured less than 150 ms ago is cut
// out of that capture. Window 4 x 2: box pixels in the comments.
TEST_F(FrameCacheTest, ABoxInsideARecentCaptureIsCutOutOfItOthersAreCapturedOnTheirOwn) {
    // The crop's red says which capture served it, its first green which column it starts at.
    auto check = [&](const Rect& box, uint8_t want_red, uint32_t want_column, uint32_t want_width,
                     size_t want_captures, const char* what) {
        auto crop = frames.crop_current_frame(box);
        ASSERT_TRUE(crop) << what << ": " << crop.error();
        EXPECT_EQ(crop->rgba[0], want_red) << what;
        EXPECT_EQ(crop->rgba[1], want_column * 10) << what;
        EXPECT_EQ(crop->width, want_width) << what;
        EXPECT_EQ(capture.asked.size(), want_captures) << what;
    };
    check({0, 0, 0.5, 1}, 10, 0, 2, 1, "left half (columns 0..1)");
    now += from_ms(20);
    check({0.25, 0.5, 0.25, 0.5}, 10, 1, 1, 1, "its bottom-right pixel, cut out of it");
    now += from_ms(100);
    check({0, 0, 0.5, 1}, 10, 0, 2, 1, "the same half again");
    check({0.25, 0, 0.75, 1}, 11, 1, 3, 2, "columns 1..3: partly outside the left half, captured on their own");
    check({0.5, 0, 0.5, 1}, 11, 2, 2, 2, "columns 2..3: inside the newest capture");
    now += from_ms(30);  // the first capture is 150 ms old, the second 30 ms
    check({0, 0, 0.25, 1}, 12, 0, 1, 3, "column 0 again: its capture is too old");
    check({0.5, 0, 0.25, 1}, 11, 2, 1, 3, "column 2: inside the second capture, still young");
}

// The pointer is looked at with a capture when the host wants it (the corner stop is armed), and
// only with a real capture: a crop of a recent one tells nothing new.
TEST_F(FrameCacheTest, ACaptureLooksAtThePointerWhenAskedAndTellsWhereItWas) {
    bool wanted = false;
    std::vector<Point> seen;
    FrameCache looking(capture, [this] { return window; }, [this] { return now; },
                       {[&] { return wanted; }, [&](Point p) { seen.push_back(p); }});
    ASSERT_TRUE(looking.crop_current_frame({0, 0, 1, 1}));
    wanted = true;
    ASSERT_TRUE(looking.crop_current_frame({0, 0, 0.5, 0.5}));  // cut out of the first
    now += from_ms(200);
    ASSERT_TRUE(looking.crop_current_frame({0, 0, 1, 1}));
    capture.answers.push_back(std::unexpected(std::string(kCaptureFailed)));
    now += from_ms(200);
    EXPECT_FALSE(looking.crop_current_frame({0, 0, 1, 1}));
    EXPECT_EQ(capture.pointer_asked, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(seen, (std::vector<Point>{{4, 4}})) << "one look, from the one capture that had pixels and was asked";
}

// A wait asks ahead for the parts the last check read, and a check after it is served from
// what came back: only parts a reading used are asked for again, each once, of the one window.
TEST_F(FrameCacheTest, PartsReadAreNamedForTheNextLookAndPixelsTakenAheadServeIt) {
    std::vector<Point> seen;
    FrameCache looking(capture, [this] { return window; }, [this] { return now; },
                       {[] { return false; }, [&](Point p) { seen.push_back(p); }});
    EXPECT_TRUE(looking.parts_read(42).empty());
    ASSERT_TRUE(looking.crop_current_frame({0, 0, 0.5, 1}));     // pixels 0..1 x 0..1
    ASSERT_TRUE(looking.crop_current_frame({0, 0, 0.5, 0.5}));   // cut out of it
    ASSERT_TRUE(looking.crop_current_frame({0.5, 0.5, 0.5, 0.5}));  // pixel 2..3 x 1
    EXPECT_EQ(looking.parts_read(42), (std::vector<PixelRect>{{0, 0, 2, 2}, {2, 1, 2, 1}}));
    EXPECT_TRUE(looking.parts_read(43).empty()) << "another window";

    // Pixels taken ahead: a 2 x 1 part painted blue, where the pointer was then.
    Image blue(2, 1);
    for (size_t i = 0; i < blue.rgba.size(); i += 4) blue.rgba[i + 2] = 200, blue.rgba[i + 3] = 255;
    FrameCache next(capture, [this] { return window; }, [this] { return now; },
                    {[] { return false; }, [&](Point p) { seen.push_back(p); }});
    next.take_ahead(42, {{BoxPixels{blue, {2, 1, 2, 1}, 4, 2, {}}}, Point{9, 9}});
    EXPECT_EQ(seen, (std::vector<Point>{{9, 9}}));
    EXPECT_TRUE(next.parts_read(42).empty()) << "taken, not yet read";
    const size_t captures = capture.asked.size();
    auto c = box_mean_color(next, {0.5, 0.5, 0.5, 0.5});
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, (std::array<uint8_t, 3>{0, 0, 200}));
    EXPECT_EQ(capture.asked.size(), captures) << "served without a capture";
    EXPECT_EQ(next.parts_read(42), (std::vector<PixelRect>{{2, 1, 2, 1}}));
    // They age like a capture's.
    now += kFrameCacheAge;
    ASSERT_TRUE(box_mean_color(next, {0.5, 0.5, 0.5, 0.5}));
    EXPECT_EQ(capture.asked.size(), captures + 1);
}

TEST_F(FrameCacheTest, FailedCaptureGivesItsTextAndNeverAnOldFrame) {
    EXPECT_EQ(red({0, 0, 1, 1}), 10);
    now += from_ms(200);
    capture.answers.push_back(std::unexpected(std::string(kWindowNotOnScreen)));
    auto failed = box_mean_color(frames, {0, 0, 1, 1});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), kWindowNotOnScreen);
    EXPECT_EQ(red({0, 0, 1, 1}), 11);
}

TEST_F(FrameCacheTest, NoKnownWindowFailsWithoutCapturing) {
    window.reset();
    EXPECT_EQ(box_mean_color(frames, {0, 0, 1, 1}).error(), kGameNotOnScreen);
    EXPECT_EQ(box_thumbnail_rgb(frames, {0, 0, 1, 1}).error(), kGameNotOnScreen);
    TextEngineStub engine;
    EXPECT_EQ(read_box_text(frames, engine, {0, 0, 1, 1}).error(), kGameNotOnScreen);
    EXPECT_TRUE(capture.asked.empty());
}

TEST_F(FrameCacheTest, BoxesOutsideTheWindowAreEmpty) {
    TextEngineStub engine;
    EXPECT_EQ(box_mean_color(frames, {1.2, 0, 0.1, 0.1}).error(), kEmptyBox);
    EXPECT_EQ(box_thumbnail_rgb(frames, {0, 1.0, 0.1, 0.1}).error(), kEmptyBox);
    EXPECT_EQ(read_box_text(frames, engine, {-2, 0, 1, 1}).error(), kEmptyBox);
}

TEST_F(FrameCacheTest, ThumbnailIsAlways1728Bytes) {
    for (Rect box : {Rect{0, 0, 0, 0}, Rect{0, 0, 1, 1}, Rect{0.5, 0, 0.5, 0.5}}) {
        auto thumb = box_thumbnail_rgb(frames, box);
        ASSERT_TRUE(thumb);
        EXPECT_EQ(thumb->size(), 1728u);
        EXPECT_EQ((*thumb)[0], capture.next - 1) << "red of the capture that served the box";
        EXPECT_EQ((*thumb)[1727], 0);
    }
}

TEST_F(FrameCacheTest, BoxTextIsRecognisedFromTheCrop) {
    TextEngineStub engine;
    auto items = read_box_text(frames, engine, {0.5, 0, 0.5, 1});
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].text, "Play");
    // The 2 x 2 crop is enlarged three times before recognition.
    EXPECT_EQ(engine.last_size, (std::pair<uint32_t, uint32_t>{6, 6}));
}

}  // namespace
}  // namespace vornik
