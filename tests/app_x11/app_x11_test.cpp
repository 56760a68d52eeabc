// The application on a real X server with the stand-in target and the X11 host: the primary
// button, the hotkeys and recording as a user reaches them, and quitting in the middle of a run.
// The application runs in vornik-app-driver, a program with a shell made of text lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "x11/hands_support.h"

namespace vornik::testing {
namespace {

namespace fs = std::filesystem;

// The driver program in a child process: the lines its shell prints, the lines sent to it.
class Driver : public LineProcess {
public:
    explicit Driver(const fs::path& data) { spawn({VORNIK_APP_DRIVER, data.string()}); }
    bool has_line(const std::string& line) {
        auto l = lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    bool wait_for(const std::string& line, std::chrono::milliseconds timeout = kPatience) {
        return wait_until([&] { return has_line(line); }, timeout);
    }
    // The "phase" events so far, payloads only.
    std::vector<std::string> phases() {
        std::vector<std::string> out;
        for (const auto& l : lines())
            if (l.starts_with("event phase ")) out.push_back(l.substr(12));
        return out;
    }
};

std::string phase(std::string_view name, std::optional<std::string_view> message = std::nullopt) {
    return fmt::format(R"({{"phase":"{}","message":{},"auto":false}})", name,
                       message ? fmt::format("\"{}\"", *message) : std::string("null"));
}

class AppOnX : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vornik-appx-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        log_ = (dir_ / "input.log").string();
        xdotool("mousemove 500 400");  // inside the target, away from every corner
        target_.emplace(start_target({"--log", log_, "--geometry", "800x600+100+100"}));
        driver_.emplace(dir_ / "data");
        ASSERT_TRUE(driver_->wait_for("setup ok")) << fmt::format("{}", fmt::join(driver_->lines(), "\n"));
        ASSERT_TRUE(driver_->wait_for("tap running"));
        // The target in front, as a user who is playing has it.
        xdotool(fmt::format("{} --sync {}", with_wm() ? "windowactivate" : "windowfocus", target_->window()));
    }
    void TearDown() override {
        driver_.reset();
        target_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void set_recipe(std::string_view recipe) {
        driver_->send(fmt::format(R"(call set_recipe {{"recipe":{}}})", recipe));
        ASSERT_TRUE(wait_until([&] {
            for (const auto& l : driver_->lines())
                if (l.starts_with("answer set_recipe ok")) return true;
            return false;
        }));
    }
    std::vector<std::string> target_log() { return read_input_log(log_); }
    size_t count_in_log(std::string_view part) {
        size_t n = 0;
        for (const auto& l : target_log())
            if (l.find(part) != std::string::npos) ++n;
        return n;
    }

    fs::path dir_;
    std::string log_;
    std::optional<TargetProcess> target_;
    std::optional<Driver> driver_;
};

constexpr const char* kJump = R"({"name":"Jump","steps":[{"kind":"key","key":"space","hold_ms":60}]})";
constexpr std::chrono::seconds kRunPatience{30};

TEST_F(AppOnX, ThePrimaryButtonArmsCountsDownRunsAndReturnsToIdle) {
    set_recipe(kJump);
    driver_->send("call press_primary {}");
    ASSERT_TRUE(driver_->wait_for("event phase " + phase("armed")));
    driver_->send("call press_primary {}");
    ASSERT_TRUE(driver_->wait_for("event phase " + phase("idle", "Finished."), kRunPatience))
        << fmt::format("{}", fmt::join(driver_->lines(), "\n"));
    EXPECT_THAT(driver_->phases(),
                ::testing::ElementsAre(phase("armed"), phase("countdown", "Starting in 3"),
                                       phase("countdown", "Starting in 3"), phase("countdown", "Starting in 2"),
                                       phase("countdown", "Starting in 1"), phase("running"), phase("running"),
                                       phase("idle", "Finished.")));
    EXPECT_TRUE(driver_->has_line(R"(event run {"event":"state","state":"running"})"));
    EXPECT_TRUE(wait_until([&] { return count_in_log("key_down") >= 1 && count_in_log("sym=space") >= 2; }))
        << fmt::format("{}", fmt::join(target_log(), "\n"));
    EXPECT_THAT(inputs_down(), ::testing::IsEmpty());
}

TEST_F(AppOnX, ControlAltPFromIdleDoesTheSame) {
    set_recipe(kJump);
    xdotool("key ctrl+alt+p");
    ASSERT_TRUE(driver_->wait_for("event phase " + phase("armed")));
    xdotool("key ctrl+alt+p");
    ASSERT_TRUE(driver_->wait_for("event phase " + phase("idle", "Finished."), kRunPatience))
        << fmt::format("{}", fmt::join(driver_->lines(), "\n"));
    auto phases = driver_->phases();
    EXPECT_NE(std::find(phases.begin(), phases.end(), phase("countdown", "Starting in 1")), phases.end());
    EXPECT_NE(std::find(phases.begin(), phases.end(), phase("running")), phases.end());
    EXPECT_TRUE(wait_until([&] { return count_in_log("sym=space") >= 2; }));
}

TEST_F(AppOnX, ControlAltRRecordsAndASecondPressStopsWithRecorded) {
    xdotool("key ctrl+alt+r");
    ASSERT_TRUE(driver_->wait_for("event phase " + phase("recording")));
    xdotool("key w");
    xdotool("key w");
    ASSERT_TRUE(wait_until([&] { return count_in_log("sym=w") >= 4; }));
    xdotool("key ctrl+alt+r");
    ASSERT_TRUE(driver_->wait_for("event phase " + phase("idle")));
    std::string recorded;
    ASSERT_TRUE(wait_until([&] {
        for (const auto& l : driver_->lines())
            if (l.starts_with("event recorded ")) recorded = l.substr(15);
        return !recorded.empty();
    }));
    int items = 0;
    std::from_chars(recorded.data(), recorded.data() + recorded.size(), items);
    EXPECT_GE(items, 4) << "w down and up, twice";
    driver_->send(R"(call cleaned {"level":"exact"})");
    ASSERT_TRUE(wait_until([&] {
        for (const auto& l : driver_->lines())
            if (l.starts_with("answer cleaned ok ") && l.find(R"("key":"w")") != std::string::npos) return true;
        return false;
    })) << fmt::format("{}", fmt::join(driver_->lines(), "\n"));
}

TEST_F(AppOnX, QuittingMidRunLeavesNoKeyDown) {
    set_recipe(R"({"name":"Hold","steps":[{"kind":"hold","key":"w"},{"kind":"hold","key":"d"},)"
               R"({"kind":"wait","ms":600000}]})");
    driver_->send("call press_primary {}");
    ASSERT_TRUE(driver_->wait_for("event phase " + phase("armed")));
    driver_->send("call press_primary {}");
    ASSERT_TRUE(driver_->wait_for("event phase " + phase("running"), kRunPatience));
    ASSERT_TRUE(wait_until([&] { return inputs_down().size() >= 2; })) << "the run holds w and d";
    driver_->send("quit");
    ASSERT_EQ(driver_->wait_exit(kPatience), 0);
    EXPECT_TRUE(driver_->has_line("bye"));
    EXPECT_THAT(inputs_down(), ::testing::IsEmpty());
    EXPECT_EQ(count_in_log("key_down"), count_in_log("key_up")) << "the target saw every key come back up";
}

}  // namespace
}  // namespace vornik::testing
