// Real recipes through the runner and the desktop host (the run_recipe tool) against the
// stand-in target, with xdotool playing the user.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "hands_support.h"

namespace vornik {
namespace {

using namespace vornik::testing;

constexpr int kEnded = 0, kStoppedByUser = 10, kPanic = 11;

class RecipeOnX : public ::testing::Test {
protected:
    void start_target(std::vector<std::string> args = {}) {
        char path[] = "/tmp/vornik-input.XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        log_path = path;
        args.insert(args.end(), {"--log", log_path});
        auto t = TargetProcess::start(VORNIK_TARGET_BIN, args);
        ASSERT_TRUE(t) << t.error();
        target.emplace(std::move(*t));
        xdotool("mousemove 500 400");  // inside the target, away from every corner
        std::this_thread::sleep_for(300ms);  // let the user's last move age past hands-off
    }
    void TearDown() override {
        if (target) target->stop();
        if (!log_path.empty()) unlink(log_path.c_str());
    }
    std::vector<std::string> log_lines(std::string_view kind) {
        std::vector<std::string> out;
        for (const std::string& l : read_input_log(log_path))
            if (l.find(" " + std::string(kind) + " ") != std::string::npos) out.push_back(l);
        return out;
    }
    size_t count_events(RecipeRun& run, const std::string& part) {
        auto lines = run.lines();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }

    std::optional<TargetProcess> target;
    std::string log_path;
};

TEST_F(RecipeOnX, TheDefaultRecipesJumpsAreCounted) {
    start_target();
    // The default recipe with a short pause and a loop limit, so that it ends.
    auto run = RecipeRun::start(R"({"version":1,"name":"Anti-idle jump","regions":[],"steps":[
        {"kind":"label","name":"Start"},{"kind":"jump"},{"kind":"wait","ms":200},
        {"kind":"repeat","label":"Start"}],"watchers":[],
        "limits":{"max_runtime_s":60,"max_loops":3,"stall_s":null}})");
    ASSERT_TRUE(run);
    auto code = run->wait_exit(20s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 14) << "the loop limit ends it";
    size_t jumps = count_events(*run, R"({"event":"step","index":1})");
    EXPECT_GE(jumps, 3u);
    std::this_thread::sleep_for(200ms);
    size_t spaces = 0;
    for (const std::string& l : log_lines("key_down")) spaces += l.find("sym=space") != std::string::npos;
    EXPECT_EQ(spaces, jumps);
    EXPECT_EQ(count_events(*run, R"("state":"paused")"), 0u) << "our own keys are not the user's input";
    EXPECT_EQ(inputs_down(), std::vector<std::string>{});
}

TEST_F(RecipeOnX, WaitUntilATextTheTargetShowsLater) {
    start_target({"--text", "t1,80,80,36,ffffff,Ready"});
    ASSERT_TRUE(target->cue("hide t1"));
    auto run = RecipeRun::start(R"({"version":1,"name":"w","regions":[
        {"name":"banner","x":0.05,"y":0.08,"w":0.5,"h":0.2}],"steps":[
        {"kind":"wait_until","cond":{"type":"text_contains","region":"banner","text":"ready"},
         "timeout_ms":15000,"every_ms":50},
        {"kind":"key","key":"f"}],"watchers":[]})");
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->wait_for_line(R"({"event":"step","index":0})", 10s));
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(log_lines("key_down").empty()) << "nothing before the text shows";
    ASSERT_TRUE(target->cue("show t1"));
    auto code = run->wait_exit(20s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, kEnded);
    auto keys = log_lines("key_down");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_NE(keys[0].find("sym=f"), std::string::npos);
}

TEST_F(RecipeOnX, AClickOnARecognisedTextLandsOnIt) {
    // "Play" drawn 48 px high with its top-left corner at (500, 380) of the window.
    start_target({"--text", "t1,500,380,48,ffff00,Play"});
    auto run = RecipeRun::start(R"({"version":1,"name":"c","regions":[
        {"name":"menu","x":0.5,"y":0.5,"w":0.5,"h":0.5}],"steps":[
        {"kind":"click_text","region":"menu","text":"play"}],"watchers":[]})");
    ASSERT_TRUE(run);
    auto code = run->wait_exit(20s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, kEnded) << fmt::format("{}", fmt::join(run->lines(), "\n"));
    EXPECT_EQ(count_events(*run, R"("state":"paused")"), 0u) << "our own pointer moves are not the user's input";
    auto presses = log_lines("button_down");
    ASSERT_EQ(presses.size(), 1u);
    int x = -1, y = -1;
    std::sscanf(presses[0].c_str() + presses[0].find(" x="), " x=%d y=%d", &x, &y);
    EXPECT_GE(x, 500);
    EXPECT_LE(x, 620);
    EXPECT_GE(y, 380);
    EXPECT_LE(y, 440);
    EXPECT_EQ(inputs_down(), std::vector<std::string>{});
}

TEST_F(RecipeOnX, TypedTextArrivesIntact) {
    start_target();
    const std::string text = "Héllo wörld, ß€ — A1!";
    auto run = RecipeRun::start(fmt::format(R"({{"version":1,"name":"t","regions":[],"steps":[
        {{"kind":"type","text":"{}"}}],"watchers":[]}})", text));
    ASSERT_TRUE(run);
    auto code = run->wait_exit(20s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, kEnded);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(typed_text(read_input_log(log_path)), text);
    EXPECT_EQ(count_events(*run, R"("state":"paused")"), 0u) << "our own typing is not the user's input";
}

TEST_F(RecipeOnX, TypingIgnoresAHeldShiftAndGivesBackTheKeysItBorrowed) {
    start_target();
    auto mapping_before = keyboard_mapping();
    ASSERT_FALSE(mapping_before.empty());
    auto run = RecipeRun::start(R"({"version":1,"name":"t","regions":[],"steps":[
        {"kind":"hold","key":"shift"},{"kind":"type","text":"b1€"},{"kind":"release","key":"shift"}],
        "watchers":[]})");
    ASSERT_TRUE(run);
    auto code = run->wait_exit(20s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, kEnded);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(typed_text(read_input_log(log_path)), "b1€") << "typed characters carry no modifier";
    EXPECT_EQ(keyboard_mapping(), mapping_before) << "every borrowed keycode has its old meaning again";
    EXPECT_EQ(inputs_down(), std::vector<std::string>{});
}

TEST_F(RecipeOnX, TypingUnderAHeldControlOrAltSendsPlainCharacters) {
    // X modifier bits in the target's mods= field: Control 0x4, Mod1 (Alt) 0x8.
    const std::vector<std::pair<const char*, unsigned>> cases = {{"control", 0x4}, {"option", 0x8}};
    start_target();
    for (const auto& [held, bit] : cases) {
        size_t before = log_lines("key_down").size();
        auto run = RecipeRun::start(fmt::format(R"({{"version":1,"name":"t","regions":[],"steps":[
            {{"kind":"hold","key":"{}"}},{{"kind":"type","text":"cv"}},{{"kind":"key","key":"x"}},
            {{"kind":"release","key":"{}"}}],"watchers":[]}})", held, held));
        ASSERT_TRUE(run);
        auto code = run->wait_exit(20s);
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, kEnded);
        std::this_thread::sleep_for(200ms);
        auto downs = log_lines("key_down");
        std::vector<std::string> mine(downs.begin() + std::ptrdiff_t(before), downs.end());
        auto mods_of = [&](const char* sym) -> std::optional<unsigned> {
            for (const std::string& l : mine) {
                if (l.find(fmt::format(" sym={} ", sym)) == std::string::npos) continue;
                unsigned m = 0;
                auto at = l.find(" mods=0x");
                if (at == std::string::npos) return std::nullopt;
                std::from_chars(l.data() + at + 8, l.data() + l.size(), m, 16);
                return m;
            }
            return std::nullopt;
        };
        ASSERT_TRUE(mods_of("c") && mods_of("v")) << held << ": " << fmt::format("{}", fmt::join(mine, "\n"));
        EXPECT_EQ(*mods_of("c") & bit, 0u) << held << ": a typed c is no shortcut";
        EXPECT_EQ(*mods_of("v") & bit, 0u) << held;
        ASSERT_TRUE(mods_of("x")) << fmt::format("{}", fmt::join(mine, "\n"));
        EXPECT_NE(*mods_of("x") & bit, 0u) << held << ": the key after the text still has it";
        EXPECT_EQ(inputs_down(), std::vector<std::string>{});
    }
}

TEST_F(RecipeOnX, AShiftHeldByTheRecipeChangesTheKey) {
    start_target();
    auto run = RecipeRun::start(R"({"version":1,"name":"h","regions":[],"steps":[
        {"kind":"hold","key":"Shift"},{"kind":"key","key":"a"},{"kind":"release","key":"shift"},
        {"kind":"key","key":"a"}],"watchers":[]})");
    ASSERT_TRUE(run);
    auto code = run->wait_exit(20s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, kEnded);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(typed_text(read_input_log(log_path)), "Aa");
    EXPECT_EQ(count_events(*run, R"("state":"paused")"), 0u);
    EXPECT_EQ(inputs_down(), std::vector<std::string>{});
}

TEST_F(RecipeOnX, TheUserMovingTheMousePausesTheRunWhichResumesAndHoldsAgain) {
    start_target();
    auto run = RecipeRun::start(R"({"version":1,"name":"p","regions":[],"steps":[
        {"kind":"hold","key":"w"},{"kind":"wait","ms":6000},{"kind":"release","key":"w"}],"watchers":[]})");
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->wait_for_line(R"({"event":"step","index":1})", 10s));
    std::this_thread::sleep_for(500ms);
    xdotool("mousemove_relative 30 0");
    xdotool("mousemove_relative -- -30 0");
    ASSERT_TRUE(run->wait_for_line(R"("reason":"hands")", 3s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(inputs_down(), std::vector<std::string>{}) << "a pause lets go of every key";
    size_t downs_before = log_lines("key_down").size();
    auto paused_at = std::chrono::steady_clock::now();
    const std::string running = R"({"event":"state","state":"running"})";
    ASSERT_TRUE(wait_until([&] { return count_events(*run, running) >= 2; }, 10s)) << "started, then resumed";
    EXPECT_GE(std::chrono::steady_clock::now() - paused_at, 2500ms) << "resumes 3 s after the user stopped";
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(log_lines("key_down").size(), downs_before) << "the held key is pressed again";
    auto code = run->wait_exit(20s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, kEnded);
    EXPECT_EQ(inputs_down(), std::vector<std::string>{});
}

TEST_F(RecipeOnX, ThePointerInACornerStopsTheRun) {
    start_target();
    auto run = RecipeRun::start(R"({"version":1,"name":"c","regions":[],"steps":[
        {"kind":"hold","key":"d"},{"kind":"key","key":"space","hold_ms":200},{"kind":"wait","ms":20000}],
        "watchers":[]})");
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->wait_for_line(R"({"event":"step","index":2})", 10s));
    xdotool("mousemove 0 0");
    auto code = run->wait_exit(10s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, kPanic);
    EXPECT_TRUE(run->wait_for_line(R"("reason":{"type":"panic"})", 1s));
    EXPECT_EQ(inputs_down(), std::vector<std::string>{});
    xdotool("mousemove 500 400");
}

TEST_F(RecipeOnX, AStopLetsGoOfEverything) {
    start_target();
    auto run = RecipeRun::start(R"({"version":1,"name":"s","regions":[],"steps":[
        {"kind":"hold","key":"shift"},{"kind":"click","target":{"type":"at","x":0.5,"y":0.5}},
        {"kind":"wait","ms":20000}],"watchers":[]})");
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->wait_for_line(R"({"event":"step","index":2})", 10s));
    run->send("stop");
    auto code = run->wait_exit(10s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, kStoppedByUser);
    EXPECT_EQ(inputs_down(), std::vector<std::string>{});
}

TEST_F(RecipeOnX, AnInvalidRecipeRunsNothing) {
    start_target();
    auto run = RecipeRun::start(R"({"version":1,"name":"i","regions":[],"steps":[
        {"kind":"key","key":"Enter"}],"watchers":[]})");
    ASSERT_TRUE(run);
    auto code = run->wait_exit(10s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 17);
    EXPECT_TRUE(run->wait_for_line("unknown key", 1s)) << fmt::format("{}", fmt::join(run->lines(), "\n"));
    EXPECT_TRUE(log_lines("key_down").empty());
}

}  // namespace
}  // namespace vornik
