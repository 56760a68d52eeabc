#include "core/keys.h"

#include <fmt/format.h>

#include <variant>

#include "core/text.h"

namespace vornik {

std::optional<KeyCode> key_code_for_name(std::string_view name) {
    const std::string lowered = lowercase_full(name);
    for (const auto& row : KEY_TABLE) {
        if (row.name == lowered) return row.code;
    }
    return std::nullopt;
}

std::optional<std::string_view> key_name_for_code(std::string_view xkb) {
    for (const auto& row : KEY_TABLE) {
        if (row.code.xkb == xkb) return row.name;
    }
    return std::nullopt;
}

uint64_t modifier_flag(std::string_view lowered_name) {
    if (lowered_name == "cmd") return kFlagCommand;
    if (lowered_name == "shift" || lowered_name == "rightshift") return kFlagShift;
    if (lowered_name == "option" || lowered_name == "rightoption") return kFlagOption;
    if (lowered_name == "control" || lowered_name == "rightcontrol") return kFlagControl;
    return 0;
}

std::optional<std::string> check_step_keys(std::size_t index, const Step& step) {
    const std::string* key = nullptr;
    if (const auto* k = std::get_if<step::Key>(&step.v)) key = &k->key;
    if (const auto* h = std::get_if<step::Hold>(&step.v)) key = &h->key;
    if (const auto* r = std::get_if<step::Release>(&step.v)) key = &r->key;
    if (key == nullptr || key_code_for_name(*key)) return std::nullopt;
    return fmt::format("Step {}: unknown key “{}”", index + 1, *key);
}

}  // namespace vornik
