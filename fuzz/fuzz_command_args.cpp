// Reads arbitrary bytes as a page's command arguments with every argument reader. Nothing may
// crash, hang or leak; a refusal is always the one rejection text of its key and command, and
// whatever reads gives the same value when read again from its written form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/command_args.h"
#include "core/json.h"
#include "core/recipe_json.h"

namespace {

using namespace vornik;
using namespace vornik::app;

void require(bool ok) {
    if (!ok) std::abort();
}

constexpr std::string_view kKeys[] = {"recipe", "previous", "name",     "rect",     "text",
                                      "cond",   "kind",     "index",    "region",   "level",
                                      "message", "provider", "settings", "key",      "width"};

template <class T>
void check_refusal(const Arg<T>& r, std::string_view key) {
    if (r) return;
    std::string head = "invalid args `" + std::string(key) + "` for command `fuzz`: ";
    require(r.error().starts_with(head));
    require(r.error().size() > head.size());
}

void read_all(const json::Value& args) {
    Args a("fuzz", args);
    for (auto key : kKeys) {
        check_refusal(a.text(key), key);
        check_refusal(a.optional_text(key), key);
        check_refusal(a.unsigned_integer(key), key);
        check_refusal(a.number(key), key);
        check_refusal(a.settings(key), key);
        check_refusal(a.cleanup_level(key), key);
        auto rect = a.rect(key);
        check_refusal(rect, key);
        auto recipe = a.recipe(key);
        check_refusal(recipe, key);
        if (recipe) {
            auto again = json::parse(recipe_to_json(*recipe));
            require(again.has_value());
            auto reread = read_recipe_arg(*again);
            require(reread.has_value() && *reread == *recipe);
        }
        auto cond = a.cond(key);
        check_refusal(cond, key);
        if (cond) {
            auto again = json::parse(cond_to_json(*cond));
            require(again.has_value());
            auto reread = read_cond(*again);
            require(reread.has_value() && *reread == *cond);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto v = json::parse(text);
    if (!v) return 0;
    // The value itself as one argument, and as the whole argument object.
    json::Object wrapper;
    for (auto key : kKeys) wrapper.push_back({std::string(key), *v});
    read_all(json::Value(std::move(wrapper)));
    read_all(*v);
    // The bare readers never give an empty reason.
    if (auto r = read_text_value(*v); !r) require(!r.error().empty());
    if (auto r = read_u64_value(*v); !r) require(!r.error().empty());
    if (auto r = read_f64_value(*v); !r) require(!r.error().empty());
    return 0;
}
