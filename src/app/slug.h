// The file name part of a recipe's name: what the recipes folder and the save dialog use.
#pragma once

#include <string>
#include <string_view>

namespace vornik::app {

// ASCII letters lower-cased, digits and other Unicode letters and numbers kept as they are,
// every other character one "-"; dashes trimmed at both ends; "recipe" when nothing is left.
// Never empty, and never holds a quotation mark, a backslash or a slash.
std::string slugify(std::string_view name);

}  // namespace vornik::app
