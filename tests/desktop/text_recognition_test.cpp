#include <gtest/gtest.h>

#include <deque>

#include "desktop/text_recognition.h"

namespace vornik {
namespace {

// Records what it is handed and answers from a script, one answer per run.
class ScriptedEngine final : public TextEngine {
public:
    struct Call {
        uint32_t width, height;
        bool cpu_only;
    };
    std::vector<Call> calls;
    std::deque<Result<std::vector<RecognizedLine>>> answers;

    Result<std::vector<RecognizedLine>> recognize(const Image& picture, bool cpu_only) override {
        calls.push_back({picture.width, picture.height, cpu_only});
        if (answers.empty()) return std::vector<RecognizedLine>{};
        auto a = std::move(answers.front());
        answers.pop_front();
        return a;
    }
};

// A line whose characters sit side by side, each 0.1 wide, spaces without a glyph.
RecognizedLine line(const std::string& text, double y = 0.2) {
    RecognizedLine l{TextItem{text, 0, y, 0.1 * static_cast<double>(text.size()), 0.3, 0.8f}, {}};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') {
            l.chars.emplace_back();
        } else {
            l.chars.push_back(Rect{0.1 * static_cast<double>(i), y, 0.1, 0.3});
        }
    }
    return l;
}

class TextRecognition : public ::testing::Test {
protected:
    void SetUp() override { GPU_OK.store(false); }
    void TearDown() override { GPU_OK.store(false); }
    ScriptedEngine engine;
};

TEST(RecognitionSize, EnlargesSmallPicturesTowardsAComfortableHeight) {
    struct Row {
        uint32_t w, h;
        PixelSize want;
    } rows[] = {
        {200, 40, {600, 120}},    // k 8 limited to 3
        {200, 160, {400, 320}},   // k 2
        {200, 500, {200, 500}},   // never shrunk
        {101, 31, {303, 93}},     // k 3
        {100, 320, {100, 320}},   // k 1 exactly
        {3, 256, {4, 320}},       // k 1.25: 3.75 rounds to 4
        {5, 0, {15, 0}},          // height taken as at least 1 for k
        {1, 128, {3, 320}},       // k 2.5: 2.5 rounds away from zero
    };
    for (const Row& r : rows) {
        EXPECT_EQ(recognition_size(r.w, r.h), r.want) << r.w << "x" << r.h;
    }
}

TEST_F(TextRecognition, HandsTheEngineThePictureAtItsRecognitionSize) {
    engine.answers.push_back(std::vector<RecognizedLine>{line("Play")});
    const auto got = recognize_text(engine, Image(101, 31));
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_EQ(engine.calls[0].width, 303u);
    EXPECT_EQ(engine.calls[0].height, 93u);
    EXPECT_TRUE(engine.calls[0].cpu_only);  // no warm-up has worked yet
    ASSERT_EQ(got->items.size(), 1u);
    EXPECT_EQ(got->items[0], line("Play").item);
    EXPECT_FALSE(got->match.has_value());
}

TEST_F(TextRecognition, EnlargingKeepsColoursAndEdges) {
    Image picture(2, 1);
    picture.pixel(0, 0)[0] = 200;
    picture.pixel(0, 0)[3] = 255;
    picture.pixel(1, 0)[1] = 100;
    picture.pixel(1, 0)[3] = 255;
    struct Capture final : TextEngine {
        Image seen;
        Result<std::vector<RecognizedLine>> recognize(const Image& p, bool) override {
            seen = p;
            return std::vector<RecognizedLine>{};
        }
    } capture;
    ASSERT_TRUE(recognize_text(capture, picture).has_value());
    ASSERT_EQ(capture.seen.width, 6u);
    ASSERT_EQ(capture.seen.height, 3u);
    // The outer columns keep the original colours; the inner ones blend towards the neighbour.
    EXPECT_EQ(capture.seen.pixel(0, 1)[0], 200);
    EXPECT_EQ(capture.seen.pixel(5, 1)[1], 100);
    EXPECT_EQ(capture.seen.pixel(5, 1)[0], 0);
    EXPECT_GT(capture.seen.pixel(2, 1)[0], capture.seen.pixel(3, 1)[0]);
    EXPECT_EQ(capture.seen.pixel(3, 2)[3], 255);
}

TEST_F(TextRecognition, AnEngineThatResamplesAnywayGetsThePictureAndItsDrawnSize) {
    struct Folding final : TextEngine {
        std::vector<std::pair<PixelSize, PixelSize>> calls;  // (picture, drawn at)
        bool fail = false;
        Result<std::vector<RecognizedLine>> recognize(const Image&, bool) override {
            ADD_FAILURE() << "the drawing was made";
            return std::vector<RecognizedLine>{};
        }
        Result<std::vector<RecognizedLine>> recognize_drawn(const Image& p, PixelSize size, bool) override {
            calls.emplace_back(PixelSize{p.width, p.height}, size);
            if (fail) return std::unexpected(std::string());
            return std::vector<RecognizedLine>{line("Play Now")};
        }
    } folding;
    const auto got = recognize_text(folding, Image(101, 31), "now");
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_EQ(folding.calls.size(), 1u);
    EXPECT_EQ(folding.calls[0].first, (PixelSize{101, 31}));
    EXPECT_EQ(folding.calls[0].second, (PixelSize{303, 93}));
    ASSERT_TRUE(got->match.has_value());  // boxes are fractions: the same for picture and drawing
    EXPECT_DOUBLE_EQ(got->match->x, 0.5);

    // Failures still name the size the picture was recognised at, and the retry gets it too.
    folding.calls.clear();
    folding.fail = true;
    EXPECT_EQ(recognize_text(folding, Image(101, 31)).error(), "Vision failed on a 303x93 image: no reason given");
    ASSERT_EQ(folding.calls.size(), 2u);
    EXPECT_EQ(folding.calls[1].second, (PixelSize{303, 93}));
}

TEST_F(TextRecognition, RetriesOnceWithTheOtherSettingAndGivesTheSecondResult) {
    engine.answers.push_back(std::unexpected(std::string("busy")));
    engine.answers.push_back(std::vector<RecognizedLine>{line("Shop")});
    const auto ok = recognize_text(engine, Image(10, 400));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->items.at(0).text, "Shop");
    ASSERT_EQ(engine.calls.size(), 2u);
    EXPECT_TRUE(engine.calls[0].cpu_only);
    EXPECT_FALSE(engine.calls[1].cpu_only);

    // Two failures: the second one's text; the first failure is not remembered.
    engine.calls.clear();
    engine.answers.push_back(std::unexpected(std::string("first")));
    engine.answers.push_back(std::unexpected(std::string()));
    const auto bad = recognize_text(engine, Image(101, 31));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "Vision failed on a 303x93 image: no reason given");
    ASSERT_EQ(engine.calls.size(), 2u);
    EXPECT_TRUE(engine.calls[0].cpu_only);

    engine.calls.clear();
    engine.answers.push_back(std::unexpected(std::string("a")));
    engine.answers.push_back(std::unexpected(std::string("out of memory")));
    EXPECT_EQ(recognize_text(engine, Image(101, 31)).error(), "Vision failed on a 303x93 image: out of memory");
}

TEST_F(TextRecognition, AfterAWorkingWarmUpTheUnrestrictedPathGoesFirst) {
    warm_up_text_recognition([&]() -> Result<TextEngine*> { return &engine; });
    EXPECT_TRUE(GPU_OK.load());
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_EQ(engine.calls[0].width, 64u);
    EXPECT_EQ(engine.calls[0].height, 64u);
    EXPECT_FALSE(engine.calls[0].cpu_only);

    ASSERT_TRUE(recognize_text(engine, Image(10, 400)).has_value());
    EXPECT_FALSE(engine.calls[1].cpu_only);
}

TEST_F(TextRecognition, AFailedWarmUpLeavesTheFlagDown) {
    engine.answers.push_back(std::unexpected(std::string("no")));
    warm_up_text_recognition([&]() -> Result<TextEngine*> { return &engine; });
    EXPECT_FALSE(GPU_OK.load());
    warm_up_text_recognition([]() -> Result<TextEngine*> { return std::unexpected(std::string("no data")); });
    EXPECT_FALSE(GPU_OK.load());
}

TEST_F(TextRecognition, AnEmptyPictureCannotBePrepared) {
    EXPECT_EQ(recognize_text(engine, Image(0, 10)).error(), "Couldn’t prepare the image");
    EXPECT_EQ(recognize_text(engine, Image(10, 0)).error(), "Couldn’t prepare the image");
    EXPECT_TRUE(engine.calls.empty());
}

TEST_F(TextRecognition, MatchBoxSpansTheLookedForCharacters) {
    struct Row {
        const char* name;
        std::vector<RecognizedLine> lines;
        const char* look_for;
        std::optional<Rect> want;
    } rows[] = {
        // Two spaces in the text, one in the line, capitals in the line: all 8 characters.
        {"normalised text", {line("PLAY NOW")}, "Play  Now", Rect{0, 0.2, 0.8, 0.3}},
        {"inside a line", {line("Start Game")}, "game", Rect{0.6, 0.2, 0.4, 0.3}},
        // Different spacing inside the line is not bridged.
        {"spacing differs", {line("PLAY  NOW")}, "play now", std::nullopt},
        {"later line", {line("Shop"), line("Buy 10", 0.6)}, "buy", Rect{0, 0.6, 0.3, 0.3}},
        {"only spaces", {line("   ")}, "   ", std::nullopt},
        {"longer than the line", {line("Go")}, "go on", std::nullopt},
    };
    for (Row& r : rows) {
        engine.answers.push_back(r.lines);
        const auto got = recognize_text(engine, Image(10, 400), r.look_for);
        ASSERT_TRUE(got.has_value()) << r.name;
        ASSERT_EQ(got->match.has_value(), r.want.has_value()) << r.name;
        if (!got->match) continue;
        EXPECT_NEAR(got->match->x, r.want->x, 1e-12) << r.name;
        EXPECT_NEAR(got->match->y, r.want->y, 1e-12) << r.name;
        EXPECT_NEAR(got->match->w, r.want->w, 1e-12) << r.name;
        EXPECT_NEAR(got->match->h, r.want->h, 1e-12) << r.name;
    }
}

TEST_F(TextRecognition, ALineWithoutGlyphBoxesLetsTheNextLineAnswer) {
    RecognizedLine bare = line("Buy");
    bare.chars.assign(3, std::nullopt);
    engine.answers.push_back(std::vector<RecognizedLine>{bare, line("Buy", 0.6)});
    const auto got = recognize_text(engine, Image(10, 400), "buy");
    ASSERT_TRUE(got.has_value() && got->match.has_value());
    EXPECT_NEAR(got->match->y, 0.6, 1e-12);
}

TEST_F(TextRecognition, LowerCasingThatChangesTheLengthCannotMatch) {
    // "İ" lower-cases to two characters; glyph boxes would no longer line up.
    RecognizedLine l{TextItem{"İx", 0, 0, 1, 1, 1}, {Rect{0, 0, 0.5, 1}, Rect{0.5, 0, 0.5, 1}}};
    engine.answers.push_back(std::vector<RecognizedLine>{l});
    const auto got = recognize_text(engine, Image(10, 400), "x");
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->match.has_value());
}

TEST_F(TextRecognition, LocatesATextInsideABoxInWindowFractions) {
    const Rect box{0.5, 0.25, 0.4, 0.2};
    Rect asked{};
    const BoxCropper crop = [&](const Rect& b) -> Result<Image> {
        asked = b;
        return Image(40, 20);
    };
    // With a match box: its centre.
    engine.answers.push_back(std::vector<RecognizedLine>{line("Start Game")});
    auto at = locate_text_in_box(engine, crop, box, "game");
    ASSERT_TRUE(at.has_value() && at->has_value());
    EXPECT_EQ(asked, box);
    EXPECT_NEAR((*at)->x, 0.5 + 0.8 * 0.4, 1e-12);
    EXPECT_NEAR((*at)->y, 0.25 + 0.35 * 0.2, 1e-12);

    // Without one (spacing differs): the position rules over the items.
    engine.answers.push_back(std::vector<RecognizedLine>{line("Play  Now")});
    at = locate_text_in_box(engine, crop, box, "play now");
    ASSERT_TRUE(at.has_value() && at->has_value());
    EXPECT_NEAR((*at)->x, 0.5 + 0.5 * 0.9 * 0.4, 1e-12);

    engine.answers.push_back(std::vector<RecognizedLine>{line("Shop")});
    at = locate_text_in_box(engine, crop, box, "quit");
    ASSERT_TRUE(at.has_value());
    EXPECT_FALSE(at->has_value());
}

TEST_F(TextRecognition, LocatePassesFailuresThrough) {
    const BoxCropper empty = [](const Rect&) -> Result<Image> { return std::unexpected(std::string("Empty box")); };
    EXPECT_EQ(locate_text_in_box(engine, empty, Rect{0, 0, 0, 0}, "x").error(), "Empty box");
    EXPECT_TRUE(engine.calls.empty());

    const BoxCropper ok = [](const Rect&) -> Result<Image> { return Image(101, 31); };
    engine.answers.push_back(std::unexpected(std::string()));
    engine.answers.push_back(std::unexpected(std::string()));
    EXPECT_EQ(locate_text_in_box(engine, ok, Rect{0, 0, 1, 1}, "x").error(),
              "Vision failed on a 303x93 image: no reason given");
}

}  // namespace
}  // namespace vornik
