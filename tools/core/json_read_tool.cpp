// Reads one JSON string per line from standard input, each holding a text to read, and
// prints one line per input: {"ok":"<compact form of what was read>"} or {"err":"<error>"}.
//   (no flag)  the text is a recipe file (recipe_from_json)
//   --arg      the text is a parsed command argument holding a recipe (read_recipe_arg)
//   --cond     the text is a parsed `cond` argument (read_cond)
//   --rect     the text is a parsed `rect` argument (read_rect_arg); prints the rect entry
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/recipe_json.h"

namespace {

using namespace vornik;

enum class Mode { text, arg, cond, rect };

std::expected<std::string, json::Error> read_one(Mode mode, const std::string& text) {
    if (mode == Mode::text) {
        auto r = recipe_from_json(text);
        if (!r) return std::unexpected(r.error());
        return recipe_to_json(*r);
    }
    auto parsed = json::parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    switch (mode) {
        case Mode::arg: {
            auto r = read_recipe_arg(*parsed);
            if (!r) return std::unexpected(r.error());
            return recipe_to_json(*r);
        }
        case Mode::cond: {
            auto c = read_cond(*parsed);
            if (!c) return std::unexpected(c.error());
            return cond_to_json(*c);
        }
        default: {
            auto r = read_rect_arg(*parsed);
            if (!r) return std::unexpected(r.error());
            return json::to_compact(rect_to_value(*r));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Mode mode = Mode::text;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--arg") mode = Mode::arg;
        else if (a == "--cond") mode = Mode::cond;
        else if (a == "--rect") mode = Mode::rect;
        else {
            std::fprintf(stderr, "usage: json_read_tool [--arg|--cond|--rect] < lines\n");
            return 2;
        }
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        json::Object out;
        auto input = json::parse(line);
        if (!input || !input->is_string()) {
            out.push_back({"err", input ? std::string("each line must hold a JSON string")
                                        : input.error().display()});
        } else if (auto r = read_one(mode, input->as_string()); r) {
            out.push_back({"ok", *r});
        } else {
            out.push_back({"err", r.error().display()});
        }
        const auto text = json::to_compact(json::Value(std::move(out)));
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}
