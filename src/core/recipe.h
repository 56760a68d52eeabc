// Recipe records: a recipe, its boxes, limits, watchers, steps and the small
// records steps are built from. Plain values; copies are deep.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vornik {

// Owns one heap value and copies it deeply; lets a condition hold a condition.
template <class T>
class Boxed {
public:
    Boxed() : p_(std::make_unique<T>()) {}
    Boxed(T v) : p_(std::make_unique<T>(std::move(v))) {}  // NOLINT(google-explicit-constructor)
    Boxed(const Boxed& o) : p_(std::make_unique<T>(*o.p_)) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& o) {
        if (this != &o) p_ = std::make_unique<T>(*o.p_);
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    bool operator==(const Boxed& o) const { return *p_ == *o.p_; }

private:
    std::unique_ptr<T> p_;
};

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

struct Region {
    std::string name;
    double x = 0, y = 0, w = 0, h = 0;
    bool while_present = false;
    Rect rect() const { return {x, y, w, h}; }
    bool operator==(const Region&) const = default;
};

struct Limits {
    std::optional<uint64_t> max_runtime_s;
    std::optional<uint64_t> max_loops;
    std::optional<uint64_t> stall_s;
    // What a recipe without a `limits` key gets.
    static Limits defaults() { return {7200, 500, 600}; }
    bool operator==(const Limits&) const = default;
};

// ---- Flow ----------------------------------------------------------------
namespace flow {
struct Next {
    bool operator==(const Next&) const = default;
};
struct Goto {
    std::string label;
    bool operator==(const Goto&) const = default;
};
struct Stop {
    std::optional<std::string> message;
    bool operator==(const Stop&) const = default;
};
}  // namespace flow
using Flow = std::variant<flow::Next, flow::Goto, flow::Stop>;
inline constexpr std::array<const char*, 3> kFlowKinds = {"next", "goto", "stop"};

// ---- Target --------------------------------------------------------------
namespace target {
struct At {
    double x = 0, y = 0;
    bool operator==(const At&) const = default;
};
struct Region {
    std::string name;
    bool operator==(const Region&) const = default;
};
struct Text {
    std::string region;
    std::string text;
    bool operator==(const Text&) const = default;
};
}  // namespace target
using Target = std::variant<target::At, target::Region, target::Text>;
inline constexpr std::array<const char*, 3> kTargetKinds = {"at", "region", "text"};

// ---- Cond ----------------------------------------------------------------
enum class Cmp { lt, le, eq, ne, ge, gt };
inline constexpr std::array<const char*, 6> kCmpNames = {"lt", "le", "eq", "ne", "ge", "gt"};

struct Cond;
namespace cond {
struct TextContains {
    std::string region;
    std::string text;
    bool operator==(const TextContains&) const = default;
};
struct Number {
    std::string region;
    Cmp cmp = Cmp::eq;
    double value = 0;
    bool operator==(const Number&) const = default;
};
struct Var {
    std::string name;
    Cmp cmp = Cmp::eq;
    double value = 0;
    bool operator==(const Var&) const = default;
};
struct Color {
    std::string region;
    std::array<uint8_t, 3> rgb{};
    uint8_t tolerance = 24;
    bool operator==(const Color&) const = default;
};
struct Image {
    std::string region;
    std::string thumb;  // lower-case hex of a 32x18 RGB thumbnail; empty: none saved
    uint8_t tolerance = 24;
    bool operator==(const Image&) const = default;
};
struct Not {
    Boxed<Cond> cond;
    bool operator==(const Not&) const = default;
};
}  // namespace cond
inline constexpr std::array<const char*, 6> kCondKinds = {"text_contains", "number", "var",
                                                          "color",         "image",  "not"};

struct Cond {
    using Kind = std::variant<cond::TextContains, cond::Number, cond::Var, cond::Color, cond::Image,
                              cond::Not>;
    Kind v;
    Cond() = default;
    template <class T>
    Cond(T kind) : v(std::move(kind)) {}  // NOLINT(google-explicit-constructor)
    bool operator==(const Cond&) const = default;
};

// ---- Fail, Case ----------------------------------------------------------
struct Fail {
    uint32_t retries = 0;
    Flow then = flow::Next{};
    bool operator==(const Fail&) const = default;
};

struct Case {
    std::string contains;
    Flow then;
    bool operator==(const Case&) const = default;
};

// ---- Steps ---------------------------------------------------------------
enum class Button { left, right };
enum class WalkDir { forward, back, left, right };
enum class LookDir { left, right, up, down };
inline constexpr std::array<const char*, 2> kButtonNames = {"left", "right"};
inline constexpr std::array<const char*, 4> kWalkDirNames = {"forward", "back", "left", "right"};
inline constexpr std::array<const char*, 4> kLookDirNames = {"left", "right", "up", "down"};

namespace step {
struct Label {
    std::string name;
    bool operator==(const Label&) const = default;
};
struct Click {
    Target target;
    Button button = Button::left;
    uint32_t count = 1;
    bool operator==(const Click&) const = default;
};
struct ClickText {
    std::string region;
    std::string text;
    Button button = Button::left;
    uint32_t count = 1;
    uint64_t timeout_ms = 5000;
    Fail on_fail;
    bool operator==(const ClickText&) const = default;
};
struct Drag {
    Target from;
    Target to;
    Button button = Button::left;
    uint64_t ms = 250;
    bool operator==(const Drag&) const = default;
};
struct Key {
    std::string key;
    uint64_t hold_ms = 80;
    bool operator==(const Key&) const = default;
};
struct Hold {
    std::string key;
    bool operator==(const Hold&) const = default;
};
struct Release {
    std::string key;
    bool operator==(const Release&) const = default;
};
struct Type {
    std::string text;
    bool operator==(const Type&) const = default;
};
struct Enter {
    std::string name;
    uint64_t key_ms = 0;
    bool submit = false;
    bool operator==(const Enter&) const = default;
};
struct Scroll {
    int32_t dy = 0;
    bool operator==(const Scroll&) const = default;
};
struct Walk {
    WalkDir dir = WalkDir::forward;
    uint64_t ms = 0;
    bool operator==(const Walk&) const = default;
};
struct Jump {
    bool operator==(const Jump&) const = default;
};
struct Look {
    LookDir dir = LookDir::left;
    double degrees = 0;
    std::optional<uint64_t> ms;
    std::optional<double> cross;
    bool operator==(const Look&) const = default;
};
struct Glide {
    double dx = 0, dy = 0;
    uint64_t ms = 0;
    bool operator==(const Glide&) const = default;
};
struct Tool {
    uint8_t slot = 0;
    bool operator==(const Tool&) const = default;
};
struct Interact {
    bool operator==(const Interact&) const = default;
};
struct Wait {
    uint64_t ms = 0;
    bool operator==(const Wait&) const = default;
};
struct WaitUntil {
    Cond cond;
    uint64_t timeout_ms = 0;
    uint64_t every_ms = 500;
    Fail on_fail;
    bool operator==(const WaitUntil&) const = default;
};
struct Read {
    std::string region;
    std::string into;
    Fail on_fail;
    bool operator==(const Read&) const = default;
};
struct If {
    Cond cond;
    Flow then = flow::Next{};
    Flow otherwise = flow::Next{};
    Fail on_fail;
    bool operator==(const If&) const = default;
};
struct Switch {
    std::string region;
    std::vector<Case> cases;
    Flow otherwise = flow::Next{};
    bool operator==(const Switch&) const = default;
};
struct SetVar {
    std::string name;
    double value = 0;
    bool operator==(const SetVar&) const = default;
};
struct AddVar {
    std::string name;
    double value = 0;
    bool operator==(const AddVar&) const = default;
};
struct Goto {
    std::string label;
    bool operator==(const Goto&) const = default;
};
struct Repeat {
    std::string label;
    std::optional<uint32_t> times;
    bool operator==(const Repeat&) const = default;
};
struct Notify {
    std::string message;
    bool operator==(const Notify&) const = default;
};
struct Stop {
    std::optional<std::string> message;
    bool operator==(const Stop&) const = default;
};
}  // namespace step

// The kinds in their fixed order; the variant's index is the kind's position.
inline constexpr std::array<const char*, 27> kStepKinds = {
    "label",  "click", "click_text", "drag",       "key",  "hold",    "release", "type",    "enter",
    "scroll", "walk",  "jump",       "look",       "glide", "tool",   "interact", "wait",   "wait_until",
    "read",   "if",    "switch",     "set_var",    "add_var", "goto", "repeat",  "notify",  "stop"};

struct Step {
    using Kind =
        std::variant<step::Label, step::Click, step::ClickText, step::Drag, step::Key, step::Hold,
                     step::Release, step::Type, step::Enter, step::Scroll, step::Walk, step::Jump,
                     step::Look, step::Glide, step::Tool, step::Interact, step::Wait,
                     step::WaitUntil, step::Read, step::If, step::Switch, step::SetVar,
                     step::AddVar, step::Goto, step::Repeat, step::Notify, step::Stop>;
    Kind v;
    Step() = default;
    template <class T>
    Step(T kind) : v(std::move(kind)) {}  // NOLINT(google-explicit-constructor)
    const char* kind_name() const { return kStepKinds[v.index()]; }
    bool operator==(const Step&) const = default;
};

struct Watcher {
    Cond cond;
    Flow then;
    uint64_t every_ms = 1000;
    uint64_t cooldown_ms = 30000;
    bool operator==(const Watcher&) const = default;
};

struct Recipe {
    uint32_t version = 1;
    std::string name;
    std::optional<std::string> target;  // an empty text is a present target
    std::vector<Region> regions;
    std::vector<Step> steps;
    std::vector<Watcher> watchers;
    Limits limits = Limits::defaults();
    bool operator==(const Recipe&) const = default;
};

// Deep copies, named for the places that hand records on.
inline Cond clone_cond(const Cond& c) { return c; }
inline Flow clone_flow(const Flow& f) { return f; }

}  // namespace vornik
