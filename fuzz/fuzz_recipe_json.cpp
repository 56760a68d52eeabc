// Reads arbitrary bytes as a recipe file and as a parsed command argument. Nothing may
// crash, hang or leak, and whatever reads must write back to text that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"
#include "core/recipe_json.h"

namespace {

using namespace vornik;

void require(bool ok) {
    if (!ok) std::abort();
}

void check_recipe_round_trip(const Recipe& r) {
    const auto pretty = recipe_to_json_pretty(r);
    auto from_pretty = recipe_from_json(pretty);
    require(from_pretty.has_value());
    require(*from_pretty == r);
    require(recipe_to_json_pretty(*from_pretty) == pretty);

    const auto compact = recipe_to_json(r);
    auto parsed = json::parse(compact);
    require(parsed.has_value());
    auto from_arg = read_recipe_arg(*parsed);
    require(from_arg.has_value());
    require(recipe_to_json(*from_arg) == compact);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto r = recipe_from_json(text)) check_recipe_round_trip(*r);

    auto v = json::parse(text);
    if (!v) return 0;
    const auto compact = json::to_compact(*v);
    auto again = json::parse(compact);
    require(again.has_value() && *again == *v);
    require(json::parse(json::to_pretty(*v)).value_or(json::Value()) == *v);

    if (auto r = read_recipe_arg(*v)) check_recipe_round_trip(*r);
    if (auto c = read_cond(*v)) {
        auto back = json::parse(cond_to_json(*c));
        require(back.has_value());
        auto c2 = read_cond(*back);
        require(c2.has_value() && *c2 == *c);
    }
    if (auto rect = read_rect_arg(*v)) {
        json::Object o;
        write_rect_entry(*rect, o);
        require(o.size() == 1 && o[0].key == "rect");
    }
    return 0;
}
