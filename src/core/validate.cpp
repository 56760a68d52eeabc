#include "core/validate.h"

#include <fmt/format.h>

#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "core/keys.h"
#include "core/text.h"

namespace vornik {
namespace {

// A box may reach a hair past the window's edge: fractions saved from a drawn rectangle
// can round up.
constexpr double kWindowEdge = 1.001;

bool box_on_window(const Region& box) {
    // Written so that a coordinate that is not a number fails.
    return box.x >= 0 && box.y >= 0 && box.w > 0 && box.h > 0 && box.x + box.w <= kWindowEdge &&
           box.y + box.h <= kWindowEdge;
}

class Checker {
public:
    explicit Checker(const Recipe& recipe) : recipe_(recipe) {
        for (const auto& box : recipe.regions) boxes_.insert(box.name);
        for (const auto& step : recipe.steps) {
            if (const auto* label = std::get_if<step::Label>(&step.v)) labels_.insert(label->name);
        }
    }

    std::vector<std::string> run() {
        check_labels();
        check_boxes();
        for (std::size_t i = 0; i < recipe_.steps.size(); ++i) {
            check_step(fmt::format("Step {}", i + 1), recipe_.steps[i]);
        }
        for (const auto& watcher : recipe_.watchers) {
            const std::string prefix = "Watcher";
            check_cond(prefix, watcher.cond);
            check_flow(prefix, watcher.then);
        }
        return std::move(problems_);
    }

private:
    void check_labels() {
        std::unordered_set<std::string_view> seen;
        for (const auto& step : recipe_.steps) {
            const auto* label = std::get_if<step::Label>(&step.v);
            if (label != nullptr && !seen.insert(label->name).second) {
                problems_.push_back(fmt::format("Label “{}” is used twice", label->name));
            }
        }
    }

    void check_boxes() {
        std::unordered_set<std::string_view> seen;
        for (const auto& box : recipe_.regions) {
            if (!seen.insert(box.name).second) {
                problems_.push_back(fmt::format("Box “{}” is used twice", box.name));
            }
            if (!box_on_window(box)) {
                problems_.push_back(fmt::format("Box “{}” is outside the window", box.name));
            }
        }
    }

    void check_box(std::string_view prefix, const std::string& name) {
        if (!boxes_.contains(name)) problems_.push_back(fmt::format("{}: box “{}” doesn’t exist", prefix, name));
    }

    void check_label(std::string_view prefix, const std::string& label) {
        // The same answer as find_label_index, without a walk over the steps per flow.
        if (!labels_.contains(label)) {
            problems_.push_back(fmt::format("{}: label “{}” doesn’t exist", prefix, label));
        }
    }

    void check_flow(std::string_view prefix, const Flow& flow) {
        if (const auto* go = std::get_if<flow::Goto>(&flow)) check_label(prefix, go->label);
    }

    void check_target(std::string_view prefix, const Target& target) {
        if (const auto* region = std::get_if<target::Region>(&target)) check_box(prefix, region->name);
        if (const auto* text = std::get_if<target::Text>(&target)) check_box(prefix, text->region);
    }

    void check_cond(std::string_view prefix, const Cond& cond) {
        // A `not` only wraps one condition: unwrap it in a loop, whatever the depth.
        const Cond* c = &cond;
        while (const auto* inner = std::get_if<cond::Not>(&c->v)) {
            c = inner->cond.operator->();
            if (c == nullptr) return;
        }
        std::visit(
            [&](const auto& k) {
                using K = std::decay_t<decltype(k)>;
                if constexpr (std::is_same_v<K, cond::TextContains> || std::is_same_v<K, cond::Number> ||
                              std::is_same_v<K, cond::Color>) {
                    check_box(prefix, k.region);
                } else if constexpr (std::is_same_v<K, cond::Image>) {
                    check_box(prefix, k.region);
                    if (k.thumb.empty()) problems_.push_back(fmt::format("{}: no picture saved yet", prefix));
                }
            },
            c->v);
    }

    void check_step(const std::string& prefix, const Step& step) {
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, step::Click>) {
                    check_target(prefix, s.target);
                } else if constexpr (std::is_same_v<S, step::ClickText>) {
                    check_box(prefix, s.region);
                    if (is_blank(s.text)) problems_.push_back(fmt::format("{}: no text to click", prefix));
                    check_flow(prefix, s.on_fail.then);
                } else if constexpr (std::is_same_v<S, step::Drag>) {
                    check_target(prefix, s.from);
                    check_target(prefix, s.to);
                } else if constexpr (std::is_same_v<S, step::WaitUntil>) {
                    check_cond(prefix, s.cond);
                    check_flow(prefix, s.on_fail.then);
                } else if constexpr (std::is_same_v<S, step::Read>) {
                    check_box(prefix, s.region);
                    check_flow(prefix, s.on_fail.then);
                } else if constexpr (std::is_same_v<S, step::If>) {
                    check_cond(prefix, s.cond);
                    check_flow(prefix, s.then);
                    check_flow(prefix, s.otherwise);
                    check_flow(prefix, s.on_fail.then);
                } else if constexpr (std::is_same_v<S, step::Switch>) {
                    check_box(prefix, s.region);
                    for (const auto& c : s.cases) check_flow(prefix, c.then);
                    check_flow(prefix, s.otherwise);
                } else if constexpr (std::is_same_v<S, step::Goto> || std::is_same_v<S, step::Repeat>) {
                    check_label(prefix, s.label);
                }
            },
            step.v);
    }

    const Recipe& recipe_;
    std::unordered_set<std::string_view> boxes_;
    std::unordered_set<std::string_view> labels_;
    std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> validate_recipe(const Recipe& recipe) { return Checker(recipe).run(); }

std::vector<std::string> recipe_problems(const Recipe& recipe) {
    std::vector<std::string> problems = validate_recipe(recipe);
    for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
        if (auto problem = check_step_keys(i, recipe.steps[i])) problems.push_back(std::move(*problem));
    }
    return problems;
}

}  // namespace vornik
