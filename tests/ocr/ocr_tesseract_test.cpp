#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "core/text.h"
#include "png_image.h"
#include "desktop/text_preparation.h"
#include "desktop/text_recognition.h"
#include "desktop/x11/tesseract_engine.h"

namespace vornik {
namespace {

Image fixture(const std::string& name) {
    auto image = testing::read_png(std::string(VORNIK_OCR_FIXTURES) + "/" + name + ".png");
    if (!image) {
        ADD_FAILURE() << image.error();
        return {};
    }
    return *std::move(image);
}

TextEngine& engine() {
    auto e = tesseract_engine_for_this_thread();
    EXPECT_TRUE(e.has_value()) << (e ? "" : e.error());
    return **e;
}

TEST(TesseractRecognition, ReadsGameStyleTexts) {
    const struct {
        const char* fixture;
        const char* text;
    } rows[] = {
        {"play_now", "Play Now"},            // dark on light
        {"coins_outlined", "Coins 12,345"},  // yellow, outlined, on dark
        {"coin_784m", "784M"},               // a coin icon before the number is not text
        {"blank_dark", ""},                  // a plain box holds nothing
    };
    for (const auto& r : rows) {
        const auto got = recognize_text(engine(), fixture(r.fixture));
        ASSERT_TRUE(got.has_value()) << r.fixture << ": " << got.error();
        EXPECT_EQ(join_words(got->items), r.text) << r.fixture;
        for (const TextItem& item : got->items) {
            EXPECT_GT(item.confidence, 0.5f) << r.fixture;
            EXPECT_LE(item.confidence, 1.0f) << r.fixture;
        }
    }
}

struct Expected {
    const char* fixture;
    const char* text;
};

void expect_reads(const std::vector<Expected>& rows) {
    for (const auto& r : rows) {
        const auto got = recognize_text(engine(), fixture(r.fixture));
        ASSERT_TRUE(got.has_value()) << r.fixture << ": " << got.error();
        EXPECT_EQ(join_words(got->items), r.text) << r.fixture;
    }
}

// Crops of the rendered game-text sets. A coin or gem before the text is not read as "@" or "©",
// even when a comma or a "$" reaches past the letters, or the coin shows as a ring.
TEST(TesseractRecognition, IconsBeforeTheTextAreNotRead) {
    expect_reads({
        {"coin_2718134", "2,718,134"},
        {"coin_outlined_517", "517"},
        {"gem_7453_tokens", "7,453 Tokens"},
        {"coin_light_460k", "+460.3K"},
    });
}

// ...while a first letter that is as big, round or solid as an icon stays: a "Q" with its tail, a
// capital before small letters, bold letters with small holes.
TEST(TesseractRecognition, FirstLettersAreNotTakenForIcons) {
    expect_reads({
        {"quest_completed_caps", "QUEST COMPLETED!"},
        {"quest_completed", "Quest completed!"},
        {"daily_reward", "Daily Reward"},
        {"buy_10", "Buy 10"},
    });
}

// Short words on rounded buttons: the face's corners against the darker scene are not ink.
TEST(TesseractRecognition, ReadsShortWordsOnButtons) {
    expect_reads({
        {"button_next", "Next"},
        {"button_skip", "SKIP"},
        {"button_settings", "Settings"},
        {"button_unequip", "Unequip"},
    });
}

// Marks the engine reads alike, told apart by their shape in the picture: an ellipsis whose dots
// nearly touch against three full stops (also the closest-set ones), a comma's tail against a full
// stop (also over a noisy ground whose specks lie below the line), and no spaces around the mark
// of a number in fixed-width digits.
TEST(TesseractRecognition, TellsMarksApartByTheirShape) {
    expect_reads({
        {"ellipsis_saving", "Saving\u2026"},
        {"ellipsis_joining_server", "Joining server\u2026"},
        {"stops_loading_close", "Loading..."},
        {"stops_loading_mono", "Loading..."},
        {"comma_crystals_10646", "Crystals: 10,646"},
        {"comma_best_13334", "Best: 13,334"},
        {"comma_mono_913266", "913,266"},
        {"stop_over_noise_9665m", "96.65M Crystals"},
        {"comma_outlined_98788", "98,788"},  // the preparation loses the thin tail: still a comma
    });
}

// Outlined scene text whose "C" shows scenery through its opening, read "G" before ("2x Goins",
// "NEW REGORD!", "48,785 Gredits"); a "G" in the faces whose bar is short or low stays a "G".
TEST(TesseractRecognition, TellsACWithScenerySeenThroughItFromAG) {
    expect_reads({
        {"c_open_2x_coins", "2x Coins"},
        {"c_open_new_record", "NEW RECORD!"},
        {"c_open_credits", "48,785 Credits"},
        {"g_free_gift", "FREE GIFT"},
        {"g_boss_incoming", "BOSS INCOMING!"},
        {"g_stage_4_7", "STAGE 4-7"},
    });
}

// Game texts over busy scenes, lost where the scene is as light as the letters before ("Crystals
// 45440)", "LEVEL .3.", "I" for "DISCONNECTED"): the pixels of the text's own colour read, with
// both parts of a gradient fill, and the fill inside an outline where the outline looked likelier.
TEST(TesseractRecognition, ReadsTextOverBusyScenesByItsColour) {
    expect_reads({
        {"scene_gradient_crystals_464m", "Crystals 464M"},
        {"scene_gradient_45_03k", "$45.03K"},
        {"scene_gradient_593_6k", "593.6K"},
        {"scene_gradient_next_in_25_22", "Next in 25:22"},
        {"scene_outline_cash_1m", "Cash 1M"},
        {"scene_shadow_disconnected", "DISCONNECTED"},
        {"scene_shadow_level_39", "LEVEL 39"},
    });
}

// Confident first readings of part of the text: the grey threshold cut the first or last glyph
// away with the scene behind it ("4", "Wave", "v. 1", "ew Game"). The glyph's ink in the text's own
// colour lies outside every glyph read, so the reading is not trusted and the others are read. A
// coin drawn in the text's colour and passed over by the engine stays unread.
TEST(TesseractRecognition, AConfidentReadingOfPartOfTheTextIsNotTrusted) {
    expect_reads({
        {"unread_x4", "x4"},
        {"unread_wave_67", "Wave 67"},
        {"unread_lv_1", "Lv. 1"},
        {"unread_new_game", "New Game"},
        {"coin_ring_254_3m", "254.3M"},
    });
}

// An engine whose every reading keeps the ink's grey (one of the retries) reads alike.
TEST(TesseractRecognition, ReadingTheInksGreyReadsAlike) {
    TextPreparation steps;
    steps.soft = true;
    auto soft = TesseractEngine::create(steps, 0);
    ASSERT_TRUE(soft.has_value()) << soft.error();
    for (const Expected& r : std::vector<Expected>{{"play_now", "Play Now"},
                                                   {"coins_outlined", "Coins 12,345"},
                                                   {"two_lines", "Press Start to continue"}}) {
        const auto got = recognize_text(**soft, fixture(r.fixture));
        ASSERT_TRUE(got.has_value()) << r.fixture;
        EXPECT_EQ(join_words(got->items), r.text) << r.fixture;
    }
    const Image picture = fixture("coins_outlined");
    const PreparedText p = prepare_text(picture, recognition_size(picture.width, picture.height), steps,
                                        Polarity::automatic, Threshold::local);
    const auto greys = std::count_if(p.grey.begin(), p.grey.end(), [](uint8_t v) { return v > 40 && v < 215; });
    EXPECT_GT(greys, 0) << "the ink's edges keep their grey";
}

// The engine folds the scaling rule's drawing into its own resample; reading the drawing itself
// must give the same texts and, within a pixel or two, the same boxes.
TEST(TesseractRecognition, ReadsThePictureAsItReadsItsDrawing) {
    for (const char* name : {"play_now", "coins_outlined", "coin_784m", "two_lines", "three_lines_big_box"}) {
        const Image picture = fixture(name);
        const PixelSize size = recognition_size(picture.width, picture.height);
        const auto folded = recognize_text(engine(), picture);
        const auto drawn = run_text_recognition(engine(), draw_scaled(picture, size), true, std::nullopt);
        ASSERT_TRUE(folded.has_value() && drawn.has_value()) << name;
        ASSERT_EQ(folded->items.size(), drawn->items.size()) << name;
        for (size_t i = 0; i < folded->items.size(); ++i) {
            const TextItem& a = folded->items[i];
            const TextItem& b = drawn->items[i];
            EXPECT_EQ(a.text, b.text) << name;
            const double px = 3.0 / picture.width, py = 3.0 / picture.height;
            EXPECT_NEAR(a.x, b.x, px) << name;
            EXPECT_NEAR(a.w, b.w, 2 * px) << name;
            EXPECT_NEAR(a.y, b.y, py) << name;
            EXPECT_NEAR(a.h, b.h, 2 * py) << name;
        }
    }
}

TEST(TesseractRecognition, LineBoxesAreFractionsOfThePicture) {
    // "Play Now" is drawn from x 10 to about 105 of 180 pixels, y 6 to about 30 of 40.
    const auto got = recognize_text(engine(), fixture("play_now"));
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->items.size(), 1u);
    const TextItem& it = got->items[0];
    EXPECT_NEAR(it.x, 10.0 / 180, 0.03);
    EXPECT_NEAR(it.x + it.w, 105.0 / 180, 0.06);
    EXPECT_NEAR(it.y, 10.0 / 40, 0.12);
    EXPECT_NEAR(it.y + it.h, 28.0 / 40, 0.12);
}

TEST(TesseractRecognition, TwoLinesComeAsTwoItemsInReadingOrder) {
    const auto got = recognize_text(engine(), fixture("two_lines"));
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->items.size(), 2u);
    EXPECT_EQ(got->items[0].text, "Press Start");
    EXPECT_EQ(got->items[1].text, "to continue");
    EXPECT_GT(got->items[1].y, got->items[0].y + got->items[0].h / 2);
}

TEST(TesseractRecognition, ReadsSeveralLinesOfABigBox) {
    const auto got = recognize_text(engine(), fixture("three_lines_big_box"));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(join_words(got->items), "Collect 10 apples Talk to the miller Return to the village");
}

// A whole window (the text captures while recording) holds small texts among big ones: it is
// read at its own size or larger, never shrunk to the height of one line.
TEST(TesseractRecognition, ReadsASmallTextInAWholeWindow) {
    // 1280x960 scenery with HUD counters at the top and a 14-pixel "Quest complete" toast at
    // x 552 to 662, y 707 to 722.
    const Image window = fixture("quest_window");
    const auto got = recognize_text(engine(), window, "quest complete");
    ASSERT_TRUE(got.has_value()) << got.error();
    const TextItem* quest = nullptr;
    for (const TextItem& item : got->items)
        if (item.text == "Quest complete") quest = &item;
    ASSERT_NE(quest, nullptr) << join_words(got->items);
    EXPECT_NEAR(quest->x, 552.0 / 1280, 0.01);
    EXPECT_NEAR(quest->x + quest->w, 662.0 / 1280, 0.01);
    EXPECT_NEAR(quest->y + quest->h / 2, 715.0 / 960, 0.01);
    EXPECT_GT(quest->confidence, 0.5f);
    EXPECT_NE(join_words(got->items).find("Coins 1,250"), std::string::npos);
    ASSERT_TRUE(got->match.has_value());
    EXPECT_NEAR(got->match->x + got->match->w / 2, 607.0 / 1280, 0.01);

    // The same toast cut out as a one-line box still reads at the line's height.
    Image toast(220, 40);
    for (uint32_t y = 0; y < toast.height; ++y)
        for (uint32_t x = 0; x < toast.width; ++x) std::copy_n(window.pixel(530 + x, 695 + y), 4, toast.pixel(x, y));
    const auto box = recognize_text(engine(), toast);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(join_words(box->items), "Quest complete");
}

// The scale each kind of picture is prepared at: a one-line box at the line height, several
// lines enlarged when small, a big picture never below its own pixels.
TEST(TextPreparation, ScalesOneLineToTheLineAndNeverShrinksSeveralLines) {
    const TextPreparation steps;
    const struct {
        const char* fixture;
        int lines;
        double min_scale, max_scale;  // prepared pixels per picture pixel
    } rows[] = {
        {"play_now", 1, 56.0 / 40 - 0.01, 56.0 / 40 + 0.01},  // 40 high: its height becomes the line's
        {"two_lines", 2, 1, 3.5},                            // 76 high: enlarged, not shrunk to 56
        {"three_lines_big_box", 3, 1, 3},
        {"quest_window", 2, 1, 3},                           // 960 high, small toast text
    };
    for (const auto& r : rows) {
        const Image picture = fixture(r.fixture);
        const PixelSize drawn = recognition_size(picture.width, picture.height);
        const PreparedText p = prepare_text(picture, drawn, steps, Polarity::automatic, Threshold::local);
        EXPECT_GE(p.lines, r.lines) << r.fixture;
        if (r.lines == 1) {
            EXPECT_EQ(p.lines, 1) << r.fixture;
        }
        EXPECT_GE(p.scale_y, r.min_scale) << r.fixture;
        EXPECT_LE(p.scale_y, r.max_scale) << r.fixture;
        EXPECT_NEAR(p.scale_x, p.scale_y, 0.02) << r.fixture;
    }
}

TEST(TesseractRecognition, FindsTheBoxOfALookedForWord) {
    const auto got = recognize_text(engine(), fixture("play_now"), "NOW");
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(got->match.has_value());
    // "Now" spans about x 63 to 105 of 180 pixels.
    EXPECT_NEAR(got->match->x, 63.0 / 180, 0.04);
    EXPECT_NEAR(got->match->x + got->match->w, 105.0 / 180, 0.06);
    EXPECT_GT(got->match->y, 0.05);
    EXPECT_LT(got->match->y + got->match->h, 0.95);

    const auto none = recognize_text(engine(), fixture("play_now"), "quit");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->match.has_value());
}

TEST(TesseractRecognition, LocatesAWordInsideABoxOfTheWindow) {
    const Image picture = fixture("play_now");
    const BoxCropper crop = [&](const Rect&) -> Result<Image> { return picture; };
    const Rect box{0.2, 0.4, 0.5, 0.1};
    const auto at = locate_text_in_box(engine(), crop, box, "now");
    ASSERT_TRUE(at.has_value() && at->has_value());
    EXPECT_NEAR((*at)->x, 0.2 + 84.0 / 180 * 0.5, 0.03);
    EXPECT_NEAR((*at)->y, 0.4 + 0.45 * 0.1, 0.02);
    const auto missing = locate_text_in_box(engine(), crop, box, "quit");
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());
}

TEST(TesseractRecognition, EachThreadHasItsOwnEngineAndThreadsReadAlike) {
    auto mine = tesseract_engine_for_this_thread();
    ASSERT_TRUE(mine.has_value());
    EXPECT_EQ(*mine, *tesseract_engine_for_this_thread());

    const Image picture = fixture("coins_outlined");
    std::vector<std::string> read(3);
    std::vector<const TextEngine*> engines(3);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            auto e = tesseract_engine_for_this_thread();
            if (!e) return;
            engines[i] = *e;
            if (auto got = recognize_text(**e, picture)) read[i] = join_words(got->items);
        });
    }
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read[i], "Coins 12,345");
        EXPECT_NE(engines[i], *mine);
    }
    EXPECT_NE(engines[0], engines[1]);
}

TEST(TesseractRecognition, OddPictureShapesReadWithoutFailing) {
    const struct {
        uint32_t w, h;
    } sizes[] = {{1, 1}, {3, 3}, {1, 400}, {400, 1}, {2000, 12}, {12, 900}};
    for (const auto& s : sizes) {
        Image img(s.w, s.h);
        for (size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = static_cast<uint8_t>(i * 7919 % 251);
        const auto got = recognize_text(engine(), img, "x");
        EXPECT_TRUE(got.has_value()) << s.w << "x" << s.h;
    }
}

// Readings are kept for pictures seen again, never for pictures that changed.
TEST(TesseractRecognition, APictureSeenAgainReadsAlikeAndAChangedOneAnew) {
    const Image play_now = fixture("play_now");
    Image play = play_now;  // "Now" (x 60 to 110 of 180) painted over with the ground
    const std::vector<uint8_t> ground(play.pixel(2, 2), play.pixel(2, 2) + 4);
    for (uint32_t y = 0; y < play.height; ++y)
        for (uint32_t x = 60; x < 110; ++x) std::copy(ground.begin(), ground.end(), play.pixel(x, y));
    const auto read = [](const Image& img) {
        auto got = recognize_text(engine(), img);
        return got ? join_words(got->items) : "failed: " + got.error();
    };
    EXPECT_EQ(read(play_now), "Play Now");
    EXPECT_EQ(read(play), "Play");
    EXPECT_EQ(read(play_now), "Play Now");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(read(play), "Play");
    // Other pictures push old ones out; the old ones are then read again, alike.
    for (const char* other : {"two_lines", "coin_784m", "coins_outlined", "blank_dark"}) (void)read(fixture(other));
    EXPECT_EQ(read(play_now), "Play Now");
    forget_readings_of_this_thread();
    EXPECT_EQ(read(play_now), "Play Now");
    // The same pixels at another drawing size are another reading, with boxes of their own.
    const auto unscaled = run_text_recognition(engine(), play_now, true, "now");
    ASSERT_TRUE(unscaled.has_value());
    EXPECT_EQ(join_words(unscaled->items), "Play Now");
    EXPECT_TRUE(unscaled->match.has_value());
}

TEST(TesseractRecognition, WarmUpFindsTheEngineWorking) {
    GPU_OK.store(false);
    warm_up_text_recognition(tesseract_engines());
    EXPECT_TRUE(GPU_OK.load());
    GPU_OK.store(false);
}

TEST(TesseractRecognition, TheStartUpWarmUpLeavesEveryOtherEngineReading) {
    // It drops the word lists Tesseract keeps: engines made before and after it read alike.
    const auto before = recognize_text(engine(), fixture("play_now"));
    GPU_OK.store(false);
    tesseract_warm_up();
    EXPECT_TRUE(GPU_OK.load());
    GPU_OK.store(false);
    std::string after_here, on_a_new_thread;
    after_here = join_words(recognize_text(engine(), fixture("coins_outlined"))->items);
    std::thread([&] {
        on_a_new_thread = join_words(recognize_text(engine(), fixture("play_now"))->items);
    }).join();
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(join_words(before->items), "Play Now");
    EXPECT_EQ(after_here, "Coins 12,345");
    EXPECT_EQ(on_a_new_thread, "Play Now");
}

}  // namespace
}  // namespace vornik
