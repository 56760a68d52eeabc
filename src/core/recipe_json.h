// Recipe records as JSON: reading from files, command arguments and AI answers, and the
// two written forms (pretty for files, compact for the pages).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/recipe.h"

namespace vornik {

// ---- reading ----------------------------------------------------------------------
// A failed read gives one error; show it with `display()` (a text read appends
// " at line {} column {}").

// A recipe from JSON text (files, AI answers).
std::expected<Recipe, json::Error> recipe_from_json(std::string_view text);
// A recipe from an already parsed command argument.
std::expected<Recipe, json::Error> read_recipe_arg(const json::Value& v);
// The `rect` argument: {x, y, w, h} or an array of four numbers.
std::expected<Rect, json::Error> read_rect_arg(const json::Value& v);
// The `cond` argument of check_cond.
std::expected<Cond, json::Error> read_cond(const json::Value& v);

// ---- writing ----------------------------------------------------------------------

std::string recipe_to_json_pretty(const Recipe& r);
std::string recipe_to_json(const Recipe& r);
// Adds the member "steps" with the list (written compact when the object is).
void write_steps_entry(const std::vector<Step>& steps, json::Object& obj);
// Adds the member "rect" as the object {x, y, w, h}.
void write_rect_entry(const Rect& r, json::Object& obj);
// Compact form of a step list (the `cleaned` reply and the recipe writer).
std::string serialize_steps(const std::vector<Step>& steps);
std::string cond_to_json(const Cond& c);
std::string cond_to_json_pretty(const Cond& c);

// The records as JSON values, for replies that embed them.
json::Value recipe_to_value(const Recipe& r);
json::Value step_to_value(const Step& s);
json::Value cond_to_value(const Cond& c);
json::Value flow_to_value(const Flow& f);
json::Value rect_to_value(const Rect& r);

}  // namespace vornik
