#include "core/warnings.h"

#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "core/text.h"
#include "core/validate.h"

namespace vornik {
namespace {

// The index find_label_index would give for every label name, built once.
class LabelIndex {
public:
    explicit LabelIndex(const std::vector<Step>& steps) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (const auto* label = std::get_if<step::Label>(&steps[i].v)) first_.try_emplace(label->name, i);
        }
    }
    std::optional<std::size_t> find(std::string_view name) const {
        const auto it = first_.find(name);
        if (it == first_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::unordered_map<std::string_view, std::size_t> first_;
};

// Marks every step some path reaches: from the first step, and from the label of every
// watcher that goes to one. An explicit stack, so no recipe can exhaust the call stack.
std::vector<bool> reached_steps(const Recipe& recipe) {
    const std::size_t n = recipe.steps.size();
    const LabelIndex labels(recipe.steps);
    std::vector<bool> reached(n, false);
    std::vector<std::size_t> stack{0};

    auto push_label = [&](std::string_view label) {
        if (auto index = labels.find(label)) stack.push_back(*index);
    };
    for (const auto& watcher : recipe.watchers) {
        if (const auto* go = std::get_if<flow::Goto>(&watcher.then)) push_label(go->label);
    }

    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        if (i >= n || reached[i]) continue;
        reached[i] = true;

        auto push_flow = [&](const Flow& flow) {
            if (std::holds_alternative<flow::Next>(flow)) stack.push_back(i + 1);
            if (const auto* go = std::get_if<flow::Goto>(&flow)) push_label(go->label);
        };
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, step::Goto>) {
                    push_label(s.label);
                } else if constexpr (std::is_same_v<S, step::Repeat>) {
                    push_label(s.label);
                    if (s.times) stack.push_back(i + 1);
                } else if constexpr (std::is_same_v<S, step::Stop>) {
                    // a stop leads nowhere
                } else if constexpr (std::is_same_v<S, step::Switch>) {
                    for (const auto& c : s.cases) push_flow(c.then);
                    push_flow(s.otherwise);
                } else if constexpr (std::is_same_v<S, step::If>) {
                    push_flow(s.then);
                    push_flow(s.otherwise);
                    push_flow(s.on_fail.then);
                } else if constexpr (std::is_same_v<S, step::ClickText> || std::is_same_v<S, step::WaitUntil> ||
                                     std::is_same_v<S, step::Read>) {
                    stack.push_back(i + 1);
                    push_flow(s.on_fail.then);
                } else {
                    stack.push_back(i + 1);
                }
            },
            recipe.steps[i].v);
    }
    return reached;
}

void warn_unreached(const Recipe& recipe, std::vector<std::string>& warnings) {
    const std::vector<bool> reached = reached_steps(recipe);
    const std::size_t n = recipe.steps.size();
    for (std::size_t j = 0; j < n;) {
        if (reached[j]) {
            ++j;
            continue;
        }
        std::size_t k = j;
        while (k + 1 < n && !reached[k + 1]) ++k;
        std::string sentence = j == k ? fmt::format("Step {}", j + 1) : fmt::format("Steps {} to {}", j + 1, k + 1);
        // Only the run's first step decides how the sentence ends.
        if (const auto* label = std::get_if<step::Label>(&recipe.steps[j].v)) {
            sentence += fmt::format(" never run: nothing goes to “{}”", label->name);
        } else {
            sentence += " never run: nothing leads to them";
        }
        warnings.push_back(std::move(sentence));
        j = k + 1;
    }
}

void warn_unsaved_variables(const Recipe& recipe, std::vector<std::string>& warnings) {
    std::unordered_set<std::string_view> saved;
    for (const auto& step : recipe.steps) {
        if (const auto* read = std::get_if<step::Read>(&step.v)) saved.insert(read->into);
        if (const auto* set = std::get_if<step::SetVar>(&step.v)) saved.insert(set->name);
        if (const auto* add = std::get_if<step::AddVar>(&step.v)) saved.insert(add->name);
    }
    for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
        const auto* enter = std::get_if<step::Enter>(&recipe.steps[i].v);
        if (enter != nullptr && !saved.contains(enter->name)) {
            warnings.push_back(
                fmt::format("Step {} enters “{}”, but nothing saves a value by that name", i + 1, enter->name));
        }
    }
}

}  // namespace

std::vector<std::string> recipe_warnings(const Recipe& recipe) {
    std::vector<std::string> warnings;
    warn_unreached(recipe, warnings);
    warn_unsaved_variables(recipe, warnings);
    return warnings;
}

RecipeReport recipe_report(const Recipe& recipe) { return {recipe_problems(recipe), recipe_warnings(recipe)}; }

std::string recipe_target_name(const Recipe& recipe, std::string_view default_target) {
    if (recipe.target && !is_blank(*recipe.target)) return *recipe.target;
    return std::string(default_target);
}

}  // namespace vornik
