// A host on virtual time for runner tests: the clock moves only when the run sleeps (or a
// reading costs time), cues change the scripted status and screen at given instants, and a
// journal records inputs, releases, notifications and (through `sink()`) run events in order.
#pragma once

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/host.h"
#include "core/run_records.h"
#include "core/runner.h"
#include "core/text.h"

namespace vornik::fakes {

inline constexpr Rect kWindow{100, 50, 800, 600};

class FakeHost : public Host {
public:
    using Key = std::tuple<double, double, double, double>;
    static Key key_of(const Rect& r) { return {r.x, r.y, r.w, r.h}; }

    // ---- script -------------------------------------------------------------
    Instant now = 0;
    std::optional<Rect> window = kWindow;
    bool open = true;
    bool focused = true;
    bool panic = false;
    // Instant of the user's last input; none: nobody touched anything since start-up.
    std::optional<Instant> last_input;
    // Until when the user keeps touching the input (idle time 0 up to then).
    Instant hands_busy_until = 0;
    uint64_t fingerprint = 0;
    std::map<Key, std::vector<TextItem>> texts;  // what recognition reads in a box
    std::map<Key, std::array<uint8_t, 3>> colors;
    std::map<Key, std::vector<uint8_t>> thumbs;
    std::set<std::string> unknown_keys;  // lower-cased names the key table lacks
    Duration read_cost = 0;              // virtual time one screen reading takes
    Duration input_cost = 0;             // virtual time posting one input takes
    Duration type_cost = 0;              // and on top of it, per character of typed text

    // Runs `fn` when the clock reaches `at` (cues at the same instant run in the order given).
    void at(Instant when, std::function<void(FakeHost&)> fn) {
        cues_.push_back({when, seq_++, std::move(fn)});
        std::stable_sort(cues_.begin(), cues_.end(), [](const Cue& a, const Cue& b) {
            return std::tie(a.when, a.seq) < std::tie(b.when, b.seq);
        });
    }
    void at_ms(uint64_t ms, std::function<void(FakeHost&)> fn) { at(from_ms(ms), std::move(fn)); }
    void user_busy_until(Instant until) {
        hands_busy_until = until;
        last_input = until;
    }
    void set_text(const Rect& box, std::string text) {
        texts[key_of(box)] = {TextItem{std::move(text), 0, 0, 1, 1, 0.9f}};
    }

    // ---- observations -------------------------------------------------------
    // Lines "ms what" in order: inputs, "release_all", "notify …" and sink events.
    std::vector<std::string> journal;
    std::vector<InputAction> inputs;
    std::vector<std::string> notifications;
    std::vector<std::string> held_by_host;  // keys/buttons the host itself holds
    uint64_t sleeps = 0;
    Duration slept = 0;
    uint64_t status_calls = 0;
    uint64_t reads = 0;
    uint64_t watched_calls = 0;

    void note(const std::string& what) { journal.push_back(fmt::format("{} {}", to_ms(now), what)); }
    // A sink that writes each run event's JSON into the journal.
    EventSink sink() {
        return [this](const RunEvent& e) { note(run_event_json(e)); };
    }
    // Journal lines without their time.
    std::vector<std::string> untimed() const {
        std::vector<std::string> out;
        for (const auto& line : journal) out.push_back(line.substr(line.find(' ') + 1));
        return out;
    }

    // Moves the clock forward, firing every cue on the way at its own instant. With `wake_on`,
    // stops right after a cue that rang the bell.
    void advance(Duration d, Doorbell* wake_on = nullptr) {
        Instant target = sat_add(now, d);
        while (!cues_.empty() && cues_.front().when <= target) {
            Cue cue = std::move(cues_.front());
            cues_.erase(cues_.begin());
            now = std::max(now, cue.when);
            const uint64_t rings = wake_on ? wake_on->rings() : 0;
            cue.fn(*this);
            if (wake_on && wake_on->rings() != rings) return;
        }
        now = target;
    }
    // A host that tells its news: the cues that change what a check reads ring this bell, and a
    // sleep ends at the ring, as on the desktop.
    std::shared_ptr<Doorbell> bell;

    // ---- Host ---------------------------------------------------------------
    Instant clock_now() override { return now; }
    void sleep_for(Duration d) override {
        ++sleeps;
        const Instant from = now;
        advance(d, bell.get());
        slept = sat_add(slept, sat_sub(now, from));
    }
    std::shared_ptr<Doorbell> news_bell() override { return bell; }
    HostStatus host_status() override {
        ++status_calls;
        fire_due();
        HostStatus s;
        s.window = window;
        s.open = open;
        s.focused = focused;
        s.panic = panic;
        if (!last_input) {
            s.idle_for = from_s(60);
        } else {
            s.idle_for = now <= hands_busy_until ? 0 : sat_sub(now, *last_input);
        }
        return s;
    }
    Status perform_input_action(const InputAction& action) override {
        fire_due();
        std::string name;
        if (auto* k = std::get_if<input::KeyDown>(&action)) name = k->key;
        if (auto* k = std::get_if<input::KeyUp>(&action)) name = k->key;
        if (!name.empty() && unknown_keys.contains(lowercase_full(name))) {
            return std::unexpected(fmt::format("Unknown key “{}”", lowercase_full(name)));
        }
        if (!window) return std::unexpected(std::string("The game isn’t on screen"));
        inputs.push_back(action);
        note(input_action_json(action));
        if (input_cost) advance(input_cost);
        if (auto* t = std::get_if<input::Type>(&action); t && type_cost) {
            for (char c : t->text) {
                if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) advance(type_cost);
            }
        }
        if (auto* k = std::get_if<input::KeyDown>(&action)) held_by_host.push_back(k->key);
        if (auto* k = std::get_if<input::KeyUp>(&action)) std::erase(held_by_host, k->key);
        if (auto* b = std::get_if<input::ButtonDown>(&action)) {
            held_by_host.push_back(fmt::format("button{}", b->button));
        }
        if (auto* b = std::get_if<input::ButtonUp>(&action)) {
            std::erase(held_by_host, fmt::format("button{}", b->button));
        }
        return {};
    }
    void release_all_inputs() override {
        held_by_host.clear();
        note("release_all");
    }
    Result<std::vector<TextItem>> read_box_text(const Rect& box) override {
        reading();
        auto it = texts.find(key_of(box));
        if (it == texts.end()) return std::unexpected(std::string("Couldn’t read the screen"));
        return it->second;
    }
    Result<std::optional<Point>> locate_text_in_box(const Rect& box,
                                                    std::string_view text) override {
        reading();
        auto it = texts.find(key_of(box));
        if (it == texts.end()) return std::unexpected(std::string("Couldn’t read the screen"));
        std::string want = normalize_whitespace(text);
        for (const TextItem& item : it->second) {
            if (normalize_whitespace(item.text).find(want) != std::string::npos) {
                return Point{box.x + box.w * (item.x + item.w * 0.5),
                             box.y + box.h * (item.y + item.h * 0.5)};
            }
        }
        return std::optional<Point>{};
    }
    Result<std::array<uint8_t, 3>> box_mean_color(const Rect& box) override {
        reading();
        auto it = colors.find(key_of(box));
        if (it == colors.end()) return std::unexpected(std::string("Couldn’t read the screen"));
        return it->second;
    }
    Result<std::vector<uint8_t>> box_thumbnail_rgb(const Rect& box) override {
        reading();
        auto it = thumbs.find(key_of(box));
        if (it == thumbs.end()) return std::unexpected(std::string("Couldn’t read the screen"));
        return it->second;
    }
    std::optional<std::vector<TextItem>> watched_box_text(const Rect& box) override {
        ++watched_calls;
        fire_due();
        Key k = key_of(box);
        if (watched_.insert(k).second) return std::nullopt;
        auto it = texts.find(k);
        if (it == texts.end()) return std::nullopt;
        return it->second;
    }
    uint64_t frame_fingerprint() override {
        fire_due();
        return fingerprint;
    }
    void notify_in_background(std::string text) override {
        notifications.push_back(text);
        note("notify " + text);
    }

private:
    struct Cue {
        Instant when;
        uint64_t seq;
        std::function<void(FakeHost&)> fn;
    };
    void fire_due() { advance(0); }
    void reading() {
        ++reads;
        fire_due();
        if (read_cost) advance(read_cost);
    }
    std::vector<Cue> cues_;
    uint64_t seq_ = 0;
    std::set<Key> watched_;
};

// Journal lines, so expected sequences read like the run.
namespace line {
inline std::string at(uint64_t ms, const std::string& what) { return fmt::format("{} {}", ms, what); }
inline std::string event(const RunEvent& e) { return run_event_json(e); }
inline std::string running() { return event(run_event::State{run_status::Running{}}); }
inline std::string paused(PauseReason reason, bool resuming,
                          std::optional<PauseReason> waiting = std::nullopt) {
    return event(run_event::State{run_status::Paused{reason, resuming, waiting}});
}
inline std::string stopped(StopReason reason) {
    return event(run_event::State{run_status::Stopped{std::move(reason)}});
}
inline std::string step(uint64_t i) { return event(run_event::Step{i}); }
inline std::string log(std::string text, Tone tone) {
    return event(run_event::Log{std::move(text), tone});
}
inline std::string watcher(uint64_t i) { return event(run_event::Watcher{i}); }
inline std::string key_down(std::string k) { return input_action_json(input::KeyDown{std::move(k)}); }
inline std::string key_up(std::string k) { return input_action_json(input::KeyUp{std::move(k)}); }
inline std::string paused_log(const char* title) {
    return log(fmt::format("Paused ({}), keys released", title), Tone::warn);
}
inline std::string resumed_log() { return log("Guard clear, resumed", Tone::normal); }
}  // namespace line

// What a run thread owns and drops: forwards to a FakeHost that the test keeps, and notes
// its drop in the journal.
class HostHandle : public Host {
public:
    explicit HostHandle(FakeHost& f) : f_(f) {}
    HostHandle(const HostHandle&) = delete;
    HostHandle& operator=(const HostHandle&) = delete;
    ~HostHandle() override { f_.note("drop_host"); }
    Instant clock_now() override { return f_.clock_now(); }
    void sleep_for(Duration d) override { f_.sleep_for(d); }
    std::shared_ptr<Doorbell> news_bell() override { return f_.news_bell(); }
    HostStatus host_status() override { return f_.host_status(); }
    Status perform_input_action(const InputAction& a) override { return f_.perform_input_action(a); }
    void release_all_inputs() override { f_.release_all_inputs(); }
    Result<std::vector<TextItem>> read_box_text(const Rect& b) override { return f_.read_box_text(b); }
    Result<std::optional<Point>> locate_text_in_box(const Rect& b, std::string_view t) override {
        return f_.locate_text_in_box(b, t);
    }
    Result<std::array<uint8_t, 3>> box_mean_color(const Rect& b) override {
        return f_.box_mean_color(b);
    }
    Result<std::vector<uint8_t>> box_thumbnail_rgb(const Rect& b) override {
        return f_.box_thumbnail_rgb(b);
    }
    std::optional<std::vector<TextItem>> watched_box_text(const Rect& b) override {
        return f_.watched_box_text(b);
    }
    uint64_t frame_fingerprint() override { return f_.frame_fingerprint(); }
    void notify_in_background(std::string text) override { f_.notify_in_background(std::move(text)); }

private:
    FakeHost& f_;
};

// Runs one recipe through run_thread against the fake host with hooks that note
// themselves in the journal: "remove_control" and "idle <message>" ("idle -" for none).
struct RunHarness {
    FakeHost host;
    Recipe recipe;
    ControlSender sender;
    std::optional<std::string> watch_box;
    RunHooks extra;  // watch hooks, problems

    // Steps that a validated recipe could never reach (a box nobody has, say) are tested
    // too, so the harness checks nothing unless a test asks for it.
    RunHarness() {
        recipe.limits = Limits{};
        extra.problems = [](const Recipe&) { return std::vector<std::string>{}; };
    }

    void send_at_ms(uint64_t ms, RunControl c) {
        host.at_ms(ms, [this, c](FakeHost&) { sender.send(c); });
    }

    StopReason run(uint64_t start_index = 0) {
        auto [tx, rx] = make_control_channel();
        sender = tx;
        RunRequest request{recipe, std::move(rx), "Roblox", watch_box, start_index};
        RunHooks hooks = extra;
        hooks.make_host = [this] { return std::make_unique<HostHandle>(host); };
        hooks.sink = host.sink();
        hooks.remove_control = [this] { host.note("remove_control"); };
        hooks.set_idle = [this](std::optional<std::string> m) {
            host.note("idle " + m.value_or("-"));
        };
        return run_thread(std::move(request), std::move(hooks));
    }
};

}  // namespace vornik::fakes

// The names the runner tests share, taken in with one `using namespace fakes::names;`.
namespace vornik::fakes::names {
using fakes::FakeHost;
using fakes::kWindow;
using fakes::RunHarness;
namespace L = fakes::line;
using PR = PauseReason;
// A wait that never ends by itself.
inline constexpr uint64_t kMaxMs = std::numeric_limits<uint64_t>::max();
}  // namespace vornik::fakes::names
