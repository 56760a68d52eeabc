// The capture commands as the pages call them, against the stand-in target on a real X server:
// real capture, Tesseract and TurboJPEG.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <optional>
#include <string>
#include <vector>

#include "../target/target_process.h"
#include "app/capture_commands.h"
#include "core/recipe_json.h"
#include "core/text.h"
#include "desktop/jpeg.h"
#include "desktop/windows.h"
#include "desktop/x11/x11_platform.h"

namespace vornik::app {
namespace {

using vornik::testing::TargetProcess;
using vornik::testing::wait_until;

constexpr double kWidth = 800, kHeight = 600;

Rect px_box(double x, double y, double w, double h) { return {x / kWidth, y / kHeight, w / kWidth, h / kHeight}; }

std::vector<uint8_t> base64_decode(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        int v = value(c);
        if (v < 0) return {};
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// The Base64 text as a JPEG picture; nothing when it does not decode.
std::optional<Decoded> decode_jpeg(const std::string& base64) {
    std::vector<uint8_t> bytes = base64_decode(base64);
    if (bytes.empty()) return std::nullopt;
    tjhandle tj = tjInitDecompress();
    Decoded d;
    int sub = 0, space = 0;
    std::optional<Decoded> result;
    if (tjDecompressHeader3(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), &d.width, &d.height, &sub, &space) == 0) {
        d.rgb.resize(size_t(d.width) * size_t(d.height) * 3);
        if (tjDecompress2(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), d.rgb.data(), d.width, 0, d.height, TJPF_RGB,
                          0) == 0)
            result = std::move(d);
    }
    tjDestroy(tj);
    return result;
}

class CaptureCommandsX11 : public ::testing::Test {
protected:
    void SetUp() override {
        auto t = TargetProcess::start(VORNIK_TARGET_BIN,
                                      {"--geometry", "800x600+40+40", "--text", "score,40,40,36,ffffff,Score 1250",
                                       "--patch", "500,400,120,80,d03030"});
        ASSERT_TRUE(t) << t.error();
        target.emplace(std::move(*t));
        ASSERT_TRUE(wait_until([&] {
            auto g = find_game_window(x11::x11_windows(), names);
            return g && g->window_id == int32_t(target->window());
        }));
        // The first capture redirects the window, which empties it until the target paints again.
        ASSERT_TRUE(x11::x11_capture().capture_window(int32_t(target->window())));
        ASSERT_TRUE(target->cue("repaint"));
    }

    CaptureRequest request() {
        CaptureRequest r;
        r.names = names;
        r.tap = tap;
        r.platform = desktop_host_platform();
        r.encode_jpeg = [](const Image& img) { return encode_jpeg(img); };
        return r;
    }

    std::optional<bool> check(const Recipe& recipe, const char* cond_json) {
        auto cond = read_cond(*json::parse(cond_json));
        EXPECT_TRUE(cond) << cond_json;
        if (!cond) return std::nullopt;
        auto answer = check_cond_command(request(), recipe, *cond);
        EXPECT_TRUE(answer) << cond_json;  // check_cond never rejects
        if (!answer || answer->is_null()) return std::nullopt;
        return answer->as_bool();
    }

    const std::vector<std::string> names{"Roblox"};
    std::shared_ptr<TapState> tap = std::make_shared<TapState>();
    std::optional<TargetProcess> target;
};

TEST_F(CaptureCommandsX11, ReadBoxAnswersTheTextTheNumberAndPicturesThatDecode) {
    auto reply = read_box_command(request(), px_box(30, 30, 400, 60));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(normalize_whitespace(reply->find("text")->as_string()), "score 1250");
    ASSERT_TRUE(reply->find("number")->is_number());
    EXPECT_EQ(reply->find("number")->as_double(), 1250);
    const json::Array& words = reply->find("words")->as_array();
    ASSERT_FALSE(words.empty());
    double lowest = 1;
    for (const json::Value& w : words) lowest = std::min(lowest, w.find("confidence")->as_double());
    EXPECT_DOUBLE_EQ(reply->find("confidence")->as_double(), lowest);
    EXPECT_GT(lowest, 0);
    EXPECT_EQ(reply->find("width")->as_uint(), 800u);
    EXPECT_EQ(reply->find("height")->as_uint(), 600u);

    auto crop = decode_jpeg(reply->find("crop")->as_string());
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->width, 400);
    EXPECT_EQ(crop->height, 60);
    auto frame = decode_jpeg(reply->find("frame")->as_string());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 800);
    EXPECT_EQ(frame->height, 600);
    // The red patch is where the target drew it (JPEG is lossy: roughly).
    const uint8_t* p = &frame->rgb[(size_t(440) * 800 + 560) * 3];
    EXPECT_NEAR(p[0], 0xd0, 24);
    EXPECT_NEAR(p[1], 0x30, 24);

    auto empty = read_box_command(request(), px_box(30, 200, 400, 60));
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(json::to_compact(*empty->find("text")), "\"\"");
    EXPECT_EQ(json::to_compact(*empty->find("confidence")), "0.0");
    EXPECT_TRUE(empty->find("number")->is_null());
    EXPECT_TRUE(empty->find("words")->as_array().empty());
}

TEST_F(CaptureCommandsX11, FrameThumbColourAndFindText) {
    auto frame = frame_command(request());
    ASSERT_TRUE(frame) << frame.error();
    auto picture = decode_jpeg(frame->find("jpeg")->as_string());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, int(frame->find("width")->as_uint()));
    EXPECT_EQ(picture->height, int(frame->find("height")->as_uint()));

    auto color = color_box_command(request(), px_box(510, 410, 100, 60));
    ASSERT_TRUE(color) << color.error();
    EXPECT_EQ(json::to_compact(*color), "[208,48,48]");
    auto thumb = thumb_box_command(request(), px_box(510, 410, 100, 60));
    ASSERT_TRUE(thumb) << thumb.error();
    EXPECT_EQ(thumb->as_string().size(), 3456u);
    EXPECT_EQ(thumb->as_string().substr(0, 12), "d03030d03030");

    auto found = find_text_command(request(), px_box(30, 30, 400, 60), "1250");
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->is_array());
    double x = found->as_array()[0].as_double() * kWidth, y = found->as_array()[1].as_double() * kHeight;
    EXPECT_GT(x, 150);
    EXPECT_LT(x, 300);
    EXPECT_GT(y, 40);
    EXPECT_LT(y, 80);
    auto missing = find_text_command(request(), px_box(30, 30, 400, 60), "gems");
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_TRUE(missing->is_null());
}

TEST_F(CaptureCommandsX11, CheckCondSeesAColourChange) {
    auto recipe = recipe_from_json(
        R"({"name": "t", "steps": [], "regions": [{"name": "light", "x": 0.6375, "y": 0.6833, "w": 0.125, "h": 0.1}]})");
    ASSERT_TRUE(recipe) << recipe.error().display();
    const char* red = R"({"type": "color", "region": "light", "rgb": [208, 48, 48], "tolerance": 10})";
    EXPECT_EQ(check(*recipe, red), true);
    ASSERT_TRUE(target->cue("patch 500,400,120,80,30d030"));
    // The cue's "ok" says the X server has the new drawing; the next capture shows it.
    EXPECT_EQ(check(*recipe, red), false);
    EXPECT_EQ(check(*recipe, R"({"type": "color", "region": "light", "rgb": [48, 208, 48], "tolerance": 10})"), true);
}

TEST_F(CaptureCommandsX11, AClosedTargetIsNotOnScreenAndConditionsCannotBeChecked) {
    target->stop();
    auto reply = read_box_command(request(), px_box(30, 30, 400, 60));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "The game isn’t on screen");
    EXPECT_EQ(frame_command(request()).error(), "The game isn’t on screen");
    EXPECT_EQ(color_box_command(request(), px_box(30, 30, 400, 60)).error(), "The game isn’t on screen");

    auto recipe = recipe_from_json(
        R"({"name": "t", "steps": [], "regions": [{"name": "score", "x": 0.0375, "y": 0.05, "w": 0.5, "h": 0.1}]})");
    ASSERT_TRUE(recipe);
    for (const char* cond : {R"({"type": "text_contains", "region": "score", "text": "1250"})",
                             R"({"type": "number", "region": "score", "cmp": "gt", "value": 0})",
                             R"({"type": "color", "region": "score", "rgb": [0, 0, 0]})"}) {
        auto c = read_cond(*json::parse(cond));
        ASSERT_TRUE(c);
        auto answer = check_cond_command(request(), *recipe, *c);
        ASSERT_TRUE(answer) << cond;
        EXPECT_TRUE(answer->is_null()) << cond;
    }
}

}  // namespace
}  // namespace vornik::app
