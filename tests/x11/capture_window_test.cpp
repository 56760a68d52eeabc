// Window capture, crops, colours, thumbnails and JPEG against the stand-in target.
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "../target/target_process.h"
#include "desktop/capture.h"
#include "desktop/image_ops.h"
#include "desktop/jpeg.h"
#include "desktop/windows.h"
#include "desktop/x11/x11_platform.h"

namespace vornik {
namespace {

using testing::start_target;
using testing::TargetProcess;
using testing::with_wm;
using testing::wait_until;

using Rgb = std::array<uint8_t, 3>;

constexpr Rgb kBackground{0x20, 0x30, 0x40};
constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kGreen{0x00, 0xc0, 0x30};
constexpr Rgb kBlue{0x10, 0x20, 0xf0};

Rgb at(const Image& img, uint32_t x, uint32_t y) {
    const uint8_t* p = img.pixel(x, y);
    return {p[0], p[1], p[2]};
}

// What the screen shows at a point, read from the root window on a connection of the test's own.
Rgb screen_at(int16_t x, int16_t y) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* r = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, 1, 1, ~0u), nullptr);
    Rgb out{};
    if (r && xcb_get_image_data_length(r) >= 4) {
        const uint8_t* p = xcb_get_image_data(r);
        out = {p[2], p[1], p[0]};
    }
    free(r);
    xcb_disconnect(c);
    return out;
}

// A 640 x 400 target: a red, a green and a blue patch on its background.
const std::vector<std::string> kPatches{
    "--geometry", "640x400+40+40", "--patch", "0,0,320,40,ff0000", "--patch", "320,0,320,40,1020f0",
    "--patch",    "100,200,64,32,00c030"};

class Capture : public ::testing::Test {
protected:
    PlatformCapture& capture = x11::x11_capture();
    PlatformWindows& windows = x11::x11_windows();
    const std::vector<std::string> names{"Roblox"};

    // Waits until `t` is the game window and its captures show what it drew: the first capture
    // redirects the window, which empties it until the target paints again.
    std::optional<WindowInfo> wait_for_game(TargetProcess& t) {
        std::optional<WindowInfo> g;
        bool found = wait_until([&] {
            g = find_game_window(windows, names);
            return g && g->window_id == int32_t(t.window());
        });
        if (!found || !capture_window(capture, int32_t(t.window())) || !t.cue("repaint")) return std::nullopt;
        return g;
    }
};

TEST_F(Capture, GivesTheClientAreaAsTheTargetDrewIt) {
    auto t = start_target(kPatches);
    ASSERT_TRUE(wait_for_game(t));
    auto img = capture_window(capture, int32_t(t.window()));
    ASSERT_TRUE(img) << img.error();
    ASSERT_EQ(img->width, 640u);
    ASSERT_EQ(img->height, 400u);
    EXPECT_EQ(at(*img, 0, 0), kRed);
    EXPECT_EQ(at(*img, 319, 39), kRed);
    EXPECT_EQ(at(*img, 320, 0), kBlue);
    EXPECT_EQ(at(*img, 639, 39), kBlue);
    EXPECT_EQ(at(*img, 100, 200), kGreen);
    EXPECT_EQ(at(*img, 163, 231), kGreen);
    EXPECT_EQ(at(*img, 164, 232), kBackground);
    EXPECT_EQ(at(*img, 639, 399), kBackground);
    EXPECT_EQ(img->pixel(5, 5)[3], 255);
}

// Pixels are converted several at a time: a window whose pixel count is no multiple of that
// must still come out whole, up to its last pixel.
TEST_F(Capture, AnOddSizedWindowComesOutToItsLastPixel) {
    auto t = start_target({"--geometry", "333x201+30+30", "--patch", "330,199,3,2,ff0000", "--patch",
                           "0,0,3,1,1020f0"});
    ASSERT_TRUE(wait_for_game(t));
    auto img = capture_window(capture, int32_t(t.window()));
    ASSERT_TRUE(img) << img.error();
    ASSERT_EQ(img->width, 333u);
    ASSERT_EQ(img->height, 201u);
    EXPECT_EQ(at(*img, 0, 0), kBlue);
    EXPECT_EQ(at(*img, 3, 0), kBackground);
    EXPECT_EQ(at(*img, 329, 200), kBackground);
    EXPECT_EQ(at(*img, 330, 200), kRed);
    EXPECT_EQ(at(*img, 332, 200), kRed);
    EXPECT_EQ(img->pixel(332, 200)[3], 255);
}

// Reading only a box gives exactly the pixels that cutting it out of a whole capture gives,
// also for a covered window, odd sizes and boxes that reach past the window's edges.
TEST_F(Capture, ABoxReadAloneIsTheSameAsItsCropOfTheWholeWindow) {
    auto t = start_target(kPatches);
    ASSERT_TRUE(wait_for_game(t));
    auto cover = start_target({"--class", "Cover", "--geometry", "300x200+60+60", "--background", "ffffff"});
    const Rect boxes[] = {
        {100.0 / 640, 0.5, 64.0 / 640, 32.0 / 400},  // the green patch
        {0.3, 0.0, 0.4, 0.2},                        // across the red and blue patches, under the cover
        {0.013, 0.021, 0.333, 0.47},                 // odd sizes
        {0.9, 0.9, 0.5, 0.5},                        // reaching past the bottom-right corner
        {-0.1, -0.1, 0.2, 0.2},                      // and past the top-left one
        {0.5, 0.5, 0.0, 0.0},                        // one pixel
    };
    auto whole = capture_window(capture, int32_t(t.window()));
    ASSERT_TRUE(whole) << whole.error();
    for (const Rect& box : boxes) {
        auto alone = capture.capture_window_box(int32_t(t.window()), box);
        ASSERT_TRUE(alone) << alone.error();
        auto crop = crop_box(*whole, box);
        ASSERT_TRUE(crop);
        EXPECT_EQ(alone->pixels.width, crop->width) << box.x << "," << box.y;
        EXPECT_EQ(alone->pixels.height, crop->height) << box.x << "," << box.y;
        EXPECT_TRUE(alone->pixels.rgba == crop->rgba) << box.x << "," << box.y;
        EXPECT_EQ(alone->where, box_inside(box, whole->width, whole->height));
        EXPECT_EQ(alone->window_width, 640u);
        EXPECT_EQ(alone->window_height, 400u);
    }
    auto outside = capture.capture_window_box(int32_t(t.window()), {1.2, 0.1, 0.1, 0.1});
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), kEmptyBox);
}

// A run's capture asks where the pointer is in its own round trip, for the corner stop.
TEST_F(Capture, ABoxCaptureTellsWhereThePointerIsWhenAsked) {
    auto t = start_target(kPatches);
    ASSERT_TRUE(wait_for_game(t));
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const Rect box{0.3, 0.0, 0.4, 0.2};
    for (auto [x, y] : {std::pair<int16_t, int16_t>{5, 1000}, {1279, 0}, {640, 512}}) {
        xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, x, y);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the warp is done
        auto with = capture.capture_box(int32_t(t.window()), box, true);
        ASSERT_TRUE(with) << with.error();
        EXPECT_EQ(with->pointer, (Point{double(x), double(y)}));
        auto without = capture.capture_box(int32_t(t.window()), box, false);
        ASSERT_TRUE(without) << without.error();
        EXPECT_FALSE(without->pointer);
        EXPECT_TRUE(with->pixels.rgba == without->pixels.rgba);
        EXPECT_EQ(with->where, without->where);
    }
    xcb_disconnect(c);
}

TEST_F(Capture, CoveredWindowIsCapturedAsItIs) {
    auto t = start_target(kPatches);
    auto g = wait_for_game(t);  // captured once already
    ASSERT_TRUE(g);
    auto cover = start_target({"--class", "Cover", "--geometry", "700x460+20+20", "--background", "ffffff"});
    int16_t gx = int16_t(g->bounds.x), gy = int16_t(g->bounds.y);
    ASSERT_TRUE(wait_until([&] { return screen_at(int16_t(gx + 110), int16_t(gy + 210)) == Rgb{0xff, 0xff, 0xff}; }))
        << "the cover never showed over the target";
    auto img = capture_window(capture, int32_t(t.window()));
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(at(*img, 110, 210), kGreen);
    EXPECT_EQ(at(*img, 10, 10), kRed);
    EXPECT_EQ(at(*img, 600, 300), kBackground);
    // A change drawn while covered shows too.
    ASSERT_TRUE(t.cue("patch 400,300,50,50,00c030"));
    ASSERT_TRUE(wait_until([&] {
        auto again = capture_window(capture, int32_t(t.window()));
        return again && at(*again, 420, 320) == kGreen;
    }));
}

TEST_F(Capture, WindowCoveredBeforeItsFirstCaptureIsCapturedAsItIs) {
    auto t = start_target(kPatches);
    std::optional<WindowInfo> g;
    ASSERT_TRUE(wait_until([&] {
        g = find_game_window(windows, names);
        return g && g->window_id == int32_t(t.window());
    }));
    auto cover = start_target({"--class", "Cover", "--geometry", "700x460+20+20", "--background", "ffffff"});
    int16_t gx = int16_t(g->bounds.x), gy = int16_t(g->bounds.y);
    ASSERT_TRUE(wait_until([&] { return screen_at(int16_t(gx + 110), int16_t(gy + 210)) == Rgb{0xff, 0xff, 0xff}; }));
    // The first capture redirects the covered window; the target paints into it on the expose
    // that follows, which the repaint cue stands in for on a slow machine.
    ASSERT_TRUE(capture_window(capture, int32_t(t.window())));
    ASSERT_TRUE(t.cue("repaint"));
    auto img = capture_window(capture, int32_t(t.window()));
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(at(*img, 110, 210), kGreen);
    EXPECT_EQ(at(*img, 10, 10), kRed);
    EXPECT_EQ(at(*img, 600, 300), kBackground);
}

TEST_F(Capture, BoxColoursCropsAndThumbnailsMatchTheDrawing) {
    auto t = start_target(kPatches);
    ASSERT_TRUE(wait_for_game(t));
    Instant now = 0;
    FrameCache frames(capture, [&] { return find_game_window(windows, names); }, [&] { return now += 1000; });

    struct Row {
        Rect box;
        Rgb mean;
    };
    const Row rows[] = {
        {{0.0, 0.0, 0.5, 0.1}, kRed},                          // exactly the red patch
        {{0.5, 0.0, 0.5, 0.1}, kBlue},                         // exactly the blue patch
        {{100.0 / 640, 0.5, 64.0 / 640, 32.0 / 400}, kGreen},  // the green patch
        {{0.8, 0.8, 0.1, 0.1}, kBackground},
        {{0.25, 0.05, 0.5, 0.0}, {0x88, 0x10, 0x78}},  // one row: half red, half blue
    };
    for (const Row& r : rows) {
        auto mean = box_mean_color(frames, r.box);
        ASSERT_TRUE(mean) << mean.error();
        EXPECT_EQ(*mean, r.mean) << r.box.x << "," << r.box.y;
    }

    auto crop = frames.crop_current_frame({100.0 / 640, 0.5, 64.0 / 640, 32.0 / 400});
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->width, 64u);
    EXPECT_EQ(crop->height, 32u);
    for (uint32_t y = 0; y < crop->height; ++y)
        for (uint32_t x = 0; x < crop->width; ++x) ASSERT_EQ(at(*crop, x, y), kGreen) << x << "," << y;

    // The top band: red on the left half of the thumbnail, blue on the right.
    auto thumb = box_thumbnail_rgb(frames, {0.0, 0.0, 1.0, 0.1});
    ASSERT_TRUE(thumb);
    ASSERT_EQ(thumb->size(), kThumbBytes);
    for (uint32_t y = 0; y < kThumbHeight; ++y) {
        for (uint32_t x = 0; x < kThumbWidth; ++x) {
            const uint8_t* p = thumb->data() + (size_t(y) * kThumbWidth + x) * 3;
            ASSERT_EQ((Rgb{p[0], p[1], p[2]}), x < 16 ? kRed : kBlue) << x << "," << y;
        }
    }
    auto outside = box_mean_color(frames, {1.2, 0.1, 0.1, 0.1});
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), kEmptyBox);
}

// A capture asks for the pixels of the window as it was at the last capture in the same round
// trip as for its state: after a resize those are the wrong ones, and the box must still be cut
// from the window as it is now.
TEST_F(Capture, ABoxReadAgainAfterAResizeIsCutFromTheNewSize) {
    auto t = start_target(kPatches);
    ASSERT_TRUE(wait_for_game(t));
    auto id = int32_t(t.window());
    const Rect box{0.25, 0.4, 0.5, 0.5};
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(capture.capture_window_box(id, box));
    ASSERT_TRUE(t.cue("resize 500 300"));
    ASSERT_TRUE(wait_until([&] {
        auto w = capture_window(capture, id);
        return w && w->width == 500 && w->height == 300;
    }));
    ASSERT_TRUE(t.cue("repaint"));
    // The whole capture above taught this thread the size 500 x 300: the next box read asks for
    // pixels of that size, and the answers show 640 x 400.
    ASSERT_TRUE(t.cue("resize 640 400"));
    ASSERT_TRUE(t.cue("repaint"));
    std::optional<BoxPixels> alone;
    std::optional<Image> whole;
    ASSERT_TRUE(wait_until([&] {
        auto b = capture.capture_window_box(id, box);
        auto w = capture_window(capture, id);
        if (!b || !w || b->window_width != 640 || w->width != 640) return false;
        alone = std::move(*b);
        whole = std::move(*w);
        return true;
    }));
    auto crop = crop_box(*whole, box);
    ASSERT_TRUE(crop);
    EXPECT_EQ(alone->where, box_inside(box, 640, 400));
    EXPECT_EQ(alone->window_height, 400u);
    EXPECT_EQ(alone->pixels.width, crop->width);
    EXPECT_EQ(alone->pixels.height, crop->height);
    EXPECT_TRUE(alone->pixels.rgba == crop->rgba);
}

// The stall guard's fingerprint is drawn small straight from the server's pixels: it must be
// the fingerprint of the picture a capture gives, for every layout of the window's pixels (an
// odd size leaves a tail of pixels after the last whole group), change with the drawing, and
// fail as a capture fails.
TEST_F(Capture, TheFingerprintIsThatOfTheCapturedPicture) {
    auto t = start_target({"--geometry", "333x201+30+30", "--patch", "0,0,160,100,ff0000", "--patch",
                           "200,120,100,60,1020f0", "--patch", "330,199,3,2,00c030"});
    ASSERT_TRUE(wait_for_game(t));
    auto id = int32_t(t.window());
    auto img = capture_window(capture, id);
    ASSERT_TRUE(img) << img.error();
    auto fp = capture.window_fingerprint(id);
    ASSERT_TRUE(fp) << fp.error();
    EXPECT_EQ(*fp, frame_fingerprint(*img));

    // Wide enough to move the brightness of several of the 16 x 9 cells.
    ASSERT_TRUE(t.cue("patch 0,0,333,100,ffffff"));
    ASSERT_TRUE(wait_until([&] {
        auto now = capture.window_fingerprint(id);
        return now && *now != *fp;
    }));
    img = capture_window(capture, id);
    ASSERT_TRUE(img);
    EXPECT_EQ(capture.window_fingerprint(id).value_or(0), frame_fingerprint(*img));

    ASSERT_TRUE(t.cue("unmap"));
    auto unmapped = capture.window_fingerprint(id);
    ASSERT_FALSE(unmapped);
    EXPECT_EQ(unmapped.error(), kWindowNotOnScreen);
    EXPECT_EQ(capture.window_fingerprint(0x7ffffff0).error(), kWindowNotOnScreen);
}

TEST_F(Capture, HiddenClosedOrUnknownTargetGivesFailureTexts) {
    auto t = start_target(kPatches);
    ASSERT_TRUE(wait_for_game(t));
    auto id = int32_t(t.window());
    ASSERT_TRUE(capture_window(capture, id));

    ASSERT_TRUE(t.cue("unmap"));
    auto unmapped = capture_window(capture, id);
    ASSERT_FALSE(unmapped);
    EXPECT_EQ(unmapped.error(), kWindowNotOnScreen);

    if (with_wm()) {
        ASSERT_TRUE(t.cue("map"));
        ASSERT_TRUE(wait_until([&] { return capture_window(capture, id).has_value(); }));
        ASSERT_TRUE(t.cue("iconify"));
        ASSERT_TRUE(wait_until([&] { return !capture_window(capture, id).has_value(); }));
        EXPECT_EQ(capture_window(capture, id).error(), kWindowNotOnScreen);
    }

    t.stop();
    // The server destroys the window once it has seen the client go.
    Result<Image> closed = std::unexpected(std::string());
    ASSERT_TRUE(wait_until([&] {
        closed = capture_window(capture, id);
        return !closed;
    }));
    EXPECT_EQ(closed.error(), kWindowNotOnScreen);
    EXPECT_EQ(capture_window(capture, 0x7ffffff0).error(), kWindowNotOnScreen);

    FrameCache frames(capture, [&] { return find_game_window(windows, names); }, [] { return Instant{0}; });
    EXPECT_EQ(box_mean_color(frames, {0, 0, 1, 1}).error(), kGameNotOnScreen);
}

TEST_F(Capture, JpegOfACaptureDecodesToTheSamePicture) {
    auto t = start_target(kPatches);
    ASSERT_TRUE(wait_for_game(t));
    auto img = capture_window(capture, int32_t(t.window()));
    ASSERT_TRUE(img);
    auto jpeg = encode_jpeg(*img);
    ASSERT_TRUE(jpeg);
    ASSERT_GT(jpeg->size(), 4u);
    EXPECT_EQ((*jpeg)[0], 0xff);
    EXPECT_EQ((*jpeg)[1], 0xd8);

    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, space = 0;
    ASSERT_EQ(tjDecompressHeader3(tj, jpeg->data(), jpeg->size(), &w, &h, &sub, &space), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 400);
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    ASSERT_EQ(tjDecompress2(tj, jpeg->data(), jpeg->size(), rgb.data(), w, 0, h, TJPF_RGB, 0), 0);
    tjDestroy(tj);
    auto near = [&](int x, int y, Rgb want) {
        const uint8_t* p = rgb.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
        for (int i = 0; i < 3; ++i)
            if (std::abs(int(p[i]) - int(want[size_t(i)])) > 8) return false;
        return true;
    };
    EXPECT_TRUE(near(50, 20, kRed));
    EXPECT_TRUE(near(130, 215, kGreen));
    EXPECT_TRUE(near(500, 300, kBackground));
    EXPECT_FALSE(encode_jpeg(Image{}));
}

// The answer of a capture asked for ahead, waited for as a run's wait does: on its descriptor.
std::optional<Result<AheadAnswer>> await_answer(CaptureAhead& ahead) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
        if (auto got = ahead.answer()) return got;
        pollfd fd{ahead.fd(), POLLIN, 0};
        (void)poll(&fd, 1, 100);
    }
    return std::nullopt;
}

// A wait that polls a box asks for the next look's pixels before it sleeps: the server must read
// them when the wait ends, not when asked, while the other captures go on meanwhile.
TEST_F(Capture, PartsAskedAheadAreReadWhenTheirTimeHasCome) {
    using namespace std::chrono_literals;
    auto t = start_target(kPatches);
    ASSERT_TRUE(wait_for_game(t));
    const auto id = int32_t(t.window());
    const Rect red_box{0.0, 0.0, 0.25, 0.1}, green_box{0.15, 0.5, 0.1, 0.08};
    auto red = capture.capture_window_box(id, red_box);
    auto green = capture.capture_window_box(id, green_box);
    ASSERT_TRUE(red && green);
    auto ahead = capture.capture_ahead();
    ASSERT_TRUE(ahead);
    const std::vector<PixelRect> parts{red->where, green->where};

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(ahead->ask(id, parts, true, from_ms(2500)));
    EXPECT_FALSE(ahead->ask(id, parts, false, from_ms(10))) << "one ask at a time";
    ASSERT_TRUE(t.cue("patch 0,0,320,40,ffff00"));
    // Meanwhile the captures of the same thread are not held up, and see the change.
    auto now = capture.capture_window_box(id, red_box);
    ASSERT_TRUE(now);
    EXPECT_EQ(at(now->pixels, 2, 2), (Rgb{0xff, 0xff, 0x00}));
    // (Not asked once the time has come: that answer would be taken here.)
    if (std::chrono::steady_clock::now() - asked < 2000ms) {
        EXPECT_FALSE(ahead->answer()) << "answered before its time";
    }
    ASSERT_TRUE(t.cue("patch 0,0,320,40,ffffff"));
    auto got = await_answer(*ahead);
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(got);
    ASSERT_TRUE(*got) << got->error();
    EXPECT_GE(took, 2500ms - 2ms);
    ASSERT_EQ((*got)->boxes.size(), 2u);
    const BoxPixels& first = (*got)->boxes[0];
    EXPECT_EQ(first.where, red->where);
    EXPECT_EQ(first.window_width, 640u);
    EXPECT_EQ(first.window_height, 400u);
    EXPECT_EQ(at(first.pixels, 2, 2), (Rgb{0xff, 0xff, 0xff}));
    const BoxPixels& second = (*got)->boxes[1];
    EXPECT_TRUE(second.pixels.rgba == green->pixels.rgba);
    EXPECT_TRUE((*got)->pointer);
    EXPECT_FALSE(ahead->answer()) << "an answer is given once";

    // Parts of a window whose size changed meanwhile are not the parts asked for.
    ASSERT_TRUE(ahead->ask(id, parts, false, from_ms(300)));
    ASSERT_TRUE(t.cue("resize 500 300"));
    got = await_answer(*ahead);
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
    // Its shape is learnt again from the thread's next capture.
    ASSERT_TRUE(wait_until([&] {
        auto b = capture.capture_window_box(id, red_box);
        return b && b->window_width == 500;
    }));
    ASSERT_TRUE(t.cue("repaint"));
    auto small = capture.capture_window_box(id, red_box);
    ASSERT_TRUE(small);
    EXPECT_FALSE(ahead->ask(id, std::vector<PixelRect>{{450, 0, 100, 10}}, false, from_ms(10)))
        << "a part outside the window";
    ASSERT_TRUE(ahead->ask(id, std::vector<PixelRect>{small->where}, false, from_ms(20)));
    got = await_answer(*ahead);
    ASSERT_TRUE(got && *got);
    EXPECT_TRUE((*got)->boxes.at(0).pixels.rgba == small->pixels.rgba);
    EXPECT_FALSE((*got)->pointer);

    // A dropped ask is never answered, and the next waits until the server is through with it.
    ASSERT_TRUE(ahead->ask(id, std::vector<PixelRect>{small->where}, false, from_ms(800)));
    ahead->drop();
    EXPECT_FALSE(ahead->answer());
    EXPECT_FALSE(ahead->ask(id, std::vector<PixelRect>{small->where}, false, from_ms(10)));
    ASSERT_TRUE(wait_until([&] { return ahead->ask(id, std::vector<PixelRect>{small->where}, false, from_ms(10)); }));
    got = await_answer(*ahead);
    ASSERT_TRUE(got && *got);
    EXPECT_TRUE((*got)->boxes.at(0).pixels.rgba == small->pixels.rgba);

    // Another window than the thread's last capture: its shape is not known.
    EXPECT_FALSE(ahead->ask(id + 1, std::vector<PixelRect>{small->where}, false, from_ms(10)));
}

}  // namespace
}  // namespace vornik
