// The capture commands' replies and failures against a fake desktop: a window list, a capture
// and a text engine of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/capture_commands.h"
#include "core/recipe_json.h"
#include "fake_shell.h"

namespace vornik::app {
namespace {

struct FakeWindows : PlatformWindows {
    std::mutex m;
    std::vector<WindowInfo> windows{WindowInfo{"Roblox", Rect{0, 0, 400, 200}, 77, 5, 0}};
    std::vector<WindowInfo> list_windows(bool) override {
        std::lock_guard l(m);
        return windows;
    }
    std::optional<int32_t> focused_app_pid() override { return 77; }
    bool activate_window(int32_t) override { return false; }
    Permissions permissions() override { return {true, true, true}; }
    bool can_post_events() override { return true; }
    ProcessFacts own_process() override { return {}; }
};

// A 400 x 200 window: dark, with a red square at the top left.
struct FakeCapture : PlatformCapture {
    std::atomic<int> captures{0};
    Result<Image> capture_window(int32_t) override {
        ++captures;
        Image img(400, 200);
        for (uint32_t y = 0; y < 200; ++y)
            for (uint32_t x = 0; x < 400; ++x) {
                uint8_t* p = img.pixel(x, y);
                bool red = x < 100 && y < 100;
                p[0] = red ? 220 : 20, p[1] = red ? 30 : 20, p[2] = red ? 30 : 20, p[3] = 255;
            }
        return img;
    }
};

// Reads whatever lines it is told, for every picture.
struct FakeEngine : TextEngine {
    std::mutex m;
    std::vector<RecognizedLine> lines;
    std::optional<std::string> failure;
    Result<std::vector<RecognizedLine>> recognize(const Image&, bool) override {
        std::lock_guard l(m);
        if (failure) return std::unexpected(*failure);
        return lines;
    }
    void say(std::vector<std::pair<std::string, float>> items) {
        std::lock_guard l(m);
        lines.clear();
        double y = 0.1;
        for (auto& [text, confidence] : items) {
            RecognizedLine line;
            line.item = TextItem{text, 0.125, y, 0.5, 0.25, confidence};
            for (size_t i = 0; i < text.size(); ++i) line.chars.push_back(Rect{0.125 + 0.01 * double(i), y, 0.01, 0.25});
            lines.push_back(line);
            y += 0.5;
        }
    }
};

// A command's host starts a watcher thread that ends in its own time, maybe after the test: what
// the watcher looks at must outlive the test. Kept reachable, so no leak is reported either.
template <class T>
T& outliving() {
    static auto* kept = new std::vector<std::unique_ptr<T>>;
    kept->push_back(std::make_unique<T>());
    return *kept->back();
}

class CaptureCommands : public ::testing::Test {
protected:
    CaptureRequest request() {
        CaptureRequest r;
        r.names = {"Roblox"};
        r.tap = tap;
        r.platform.windows = &windows;
        r.platform.capture = &capture;
        r.platform.engines = [e = &engine]() -> Result<TextEngine*> { return e; };
        r.platform.open_input = []() -> std::expected<std::unique_ptr<InputBackend>, std::string> {
            ADD_FAILURE() << "a capture command opened the input";
            return std::unexpected(std::string("no"));
        };
        r.platform.notify = [](std::string) {};
        r.encode_jpeg = [this](const Image& img) -> std::optional<std::vector<uint8_t>> {
            encoded.push_back({img.width, img.height});
            if (jpeg_fails) return std::nullopt;
            return std::vector<uint8_t>{0xff, 0xd8, 0xff, uint8_t(img.width & 0xff)};
        };
        return r;
    }
    void close_game() {
        std::lock_guard l(windows.m);
        windows.windows.clear();
    }
    std::shared_ptr<TapState> tap = std::make_shared<TapState>();
    FakeWindows& windows = outliving<FakeWindows>();
    FakeCapture& capture = outliving<FakeCapture>();
    FakeEngine& engine = outliving<FakeEngine>();
    bool jpeg_fails = false;
    std::vector<std::pair<uint32_t, uint32_t>> encoded;
};

TEST_F(CaptureCommands, ReadBoxRepliesWithTextWordsNumberAndPictures) {
    engine.say({{"1,250", 0.9f}, {"coins", 0.7f}});
    auto reply = read_box_command(request(), Rect{0.5, 0.5, 0.25, 0.5});
    ASSERT_TRUE(reply) << reply.error();
    // Crop 100 x 100 (its width 100 = 0x64 is the fake JPEG's last byte), frame 400 x 200.
    EXPECT_EQ(json::to_compact(*reply),
              "{\"text\":\"1,250 coins\",\"confidence\":0.7,\"number\":1250.0,\"words\":["
              "{\"text\":\"1,250\",\"confidence\":0.9,\"rect\":{\"x\":0.125,\"y\":0.1,\"w\":0.5,\"h\":0.25}},"
              "{\"text\":\"coins\",\"confidence\":0.7,\"rect\":{\"x\":0.125,\"y\":0.6,\"w\":0.5,\"h\":0.25}}],"
              "\"crop\":\"/9j/ZA==\",\"frame\":\"/9j/kA==\",\"width\":400,\"height\":200}");
    EXPECT_EQ(encoded, (std::vector<std::pair<uint32_t, uint32_t>>{{100, 100}, {400, 200}}));
}

TEST_F(CaptureCommands, ReadBoxOfABoxWithoutText) {
    auto reply = read_box_command(request(), Rect{0, 0, 0.5, 0.5});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->find("text")->as_string(), "");
    EXPECT_EQ(json::to_compact(*reply->find("confidence")), "0.0");
    EXPECT_TRUE(reply->find("number")->is_null());
    EXPECT_EQ(*reply->find("words"), json::Value(json::Array{}));
}

TEST_F(CaptureCommands, ReadBoxTakesAFreshCaptureEachCall) {
    int before = capture.captures;
    ASSERT_TRUE(read_box_command(request(), Rect{0, 0, 0.5, 0.5}));
    ASSERT_TRUE(read_box_command(request(), Rect{0, 0, 0.5, 0.5}));
    EXPECT_GE(capture.captures - before, 2);
}

TEST_F(CaptureCommands, FailuresAreTheirSentences) {
    auto r = request();
    const Rect ok{0, 0, 0.5, 0.5};
    const Rect outside{2, 2, 0.5, 0.5};
    const Rect not_finite{std::numeric_limits<double>::quiet_NaN(), 0, 0.5, 0.5};
    // Off the window, not finite, or without area (which pixel rounding would make one pixel).
    for (const Rect& bad : {outside, not_finite, Rect{0, 0, 0, 0.5}, Rect{0.1, 0.1, 0.5, -0.1},
                            Rect{0, 0, std::numeric_limits<double>::infinity(), 0.5}}) {
        EXPECT_EQ(read_box_command(r, bad).error(), "Empty box");
        EXPECT_EQ(thumb_box_command(r, bad).error(), "Empty box");
        EXPECT_EQ(color_box_command(r, bad).error(), "Empty box");
        EXPECT_EQ(find_text_command(r, bad, "x").error(), "Empty box");
    }

    engine.failure = "broken";
    EXPECT_EQ(read_box_command(r, ok).error(), "Vision failed on a 600x300 image: broken");  // drawn 3x for reading
    engine.failure.reset();

    jpeg_fails = true;
    EXPECT_EQ(read_box_command(r, ok).error(), "Couldn’t encode the crop");
    EXPECT_EQ(frame_command(r).error(), "Couldn’t encode the frame");
    jpeg_fails = false;

    close_game();
    EXPECT_EQ(read_box_command(r, ok).error(), "The game isn’t on screen");
    EXPECT_EQ(frame_command(r).error(), "The game isn’t on screen");
    EXPECT_EQ(thumb_box_command(r, ok).error(), "The game isn’t on screen");
    EXPECT_EQ(color_box_command(r, ok).error(), "The game isn’t on screen");
    EXPECT_EQ(find_text_command(r, ok, "x").error(), "The game isn’t on screen");
}

TEST_F(CaptureCommands, FrameThumbAndColour) {
    auto frame = frame_command(request());
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(json::to_compact(*frame), "{\"jpeg\":\"/9j/kA==\",\"width\":400,\"height\":200}");

    auto thumb = thumb_box_command(request(), Rect{0, 0, 0.25, 0.5});  // all red
    ASSERT_TRUE(thumb) << thumb.error();
    ASSERT_EQ(thumb->as_string().size(), 3456u);
    std::string red_pixels;
    for (int i = 0; i < 32 * 18; ++i) red_pixels += "dc1e1e";
    EXPECT_EQ(thumb->as_string(), red_pixels);

    auto color = color_box_command(request(), Rect{0, 0, 0.5, 1});  // a quarter red
    ASSERT_TRUE(color) << color.error();
    EXPECT_EQ(json::to_compact(*color), "[70,23,23]");
}

TEST_F(CaptureCommands, FindTextGivesAPointOrNull) {
    engine.say({{"Play", 0.9f}});
    auto found = find_text_command(request(), Rect{0, 0, 0.5, 0.5}, "play");
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->is_array());
    ASSERT_EQ(found->as_array().size(), 2u);
    EXPECT_GT(found->as_array()[0].as_double(), 0);
    EXPECT_LT(found->as_array()[0].as_double(), 0.5);
    auto missing = find_text_command(request(), Rect{0, 0, 0.5, 0.5}, "shop");
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_TRUE(missing->is_null());
}

TEST_F(CaptureCommands, CheckCondAnswersTrueFalseOrNullNeverAFailure) {
    auto recipe = recipe_from_json(
        R"({"name": "t", "steps": [], "regions": [{"name": "hp", "x": 0, "y": 0, "w": 0.25, "h": 0.5},
                                     {"name": "coins", "x": 0.5, "y": 0.5, "w": 0.25, "h": 0.5}]})");
    ASSERT_TRUE(recipe) << recipe.error().display();
    engine.say({{"1,250 coins", 0.9f}});
    struct Row {
        const char* cond;
        json::Value answer;
    };
    const Row rows[] = {
        {R"({"type": "var", "name": "x", "cmp": "eq", "value": 0})", json::Value(true)},  // no variables: 0
        {R"({"type": "var", "name": "x", "cmp": "gt", "value": 0})", json::Value(false)},
        {R"({"type": "color", "region": "hp", "rgb": [220, 30, 30]})", json::Value(true)},
        {R"({"type": "color", "region": "hp", "rgb": [20, 20, 20]})", json::Value(false)},
        {R"({"type": "number", "region": "coins", "cmp": "ge", "value": 1000})", json::Value(true)},
        {R"({"type": "text_contains", "region": "coins", "text": "coins"})", json::Value(true)},
        {R"({"type": "text_contains", "region": "nowhere", "text": "coins"})", json::Value(nullptr)},
        {R"({"type": "not", "cond": {"type": "color", "region": "hp", "rgb": [20, 20, 20]}})", json::Value(true)},
    };
    for (const Row& r : rows) {
        auto v = json::parse(r.cond);
        ASSERT_TRUE(v);
        auto cond = read_cond(*v);
        ASSERT_TRUE(cond) << r.cond << ": " << cond.error().display();
        auto answer = check_cond_command(request(), *recipe, *cond);
        ASSERT_TRUE(answer) << r.cond;
        EXPECT_EQ(*answer, r.answer) << r.cond;
    }

    // Nothing can be read while the game is gone: null, not a rejection.
    close_game();
    for (const Row& r : rows) {
        auto cond = read_cond(*json::parse(r.cond));
        auto answer = check_cond_command(request(), *recipe, *cond);
        ASSERT_TRUE(answer) << r.cond;
        bool var_only = std::string_view(r.cond).find("\"var\"") != std::string_view::npos;
        if (!var_only) {
            EXPECT_TRUE(answer->is_null()) << r.cond;
        }
    }
}

TEST(FloatValue, ShortestTextOfTheSinglePrecisionNumber) {
    EXPECT_EQ(json::to_compact(float_value(0.9f)), "0.9");
    EXPECT_EQ(json::to_compact(float_value(0.123456789f)), "0.12345679");
    EXPECT_EQ(json::to_compact(float_value(1.0f)), "1.0");
    EXPECT_EQ(json::to_compact(float_value(std::numeric_limits<float>::infinity())), "null");
    EXPECT_EQ(json::to_compact(float_value(std::numeric_limits<float>::quiet_NaN())), "null");
}

TEST(RespondFromBlockingPool, AnswersOnceAndTurnsAnExceptionIntoARejection) {
    testing::RecordingShell shell;
    std::vector<CallResult> answers;
    respond_from_blocking_pool(shell, [&](CallResult r) { answers.push_back(std::move(r)); },
                               [] { return CallResult(std::in_place, true); });
    respond_from_blocking_pool(shell, [&](CallResult r) { answers.push_back(std::move(r)); },
                               []() -> CallResult { throw std::runtime_error("out of memory"); });
    EXPECT_EQ(shell.blocking, 2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], CallResult(json::Value(true)));
    EXPECT_EQ(answers[1], CallResult(std::unexpected(std::string("out of memory"))));
}

}  // namespace
}  // namespace vornik::app
