#include <gtest/gtest.h>

#include "app/slug.h"

namespace vornik::app {
namespace {

TEST(Slugify, FollowsTheNamingRules) {
    struct Row {
        const char* name;
        const char* slug;
    };
    const Row rows[] = {
        {"My Recipe!", "my-recipe"},
        {"A  b!", "a--b"},  // runs of dashes inside stay
        {"--x--", "x"},
        {"", "recipe"},
        {"!!!", "recipe"},
        {"Été 2", "Été-2"},  // non-ASCII letters keep their case
        {"snake_case", "snake-case"},
        {"Ⅻ ²", "Ⅻ-²"},  // letter numbers (Nl) and other numbers (No) stay
        {"日本語", "日本語"},
        {"Farm loop", "farm-loop"},
        {"٣ coins", "٣-coins"},                   // Arabic-Indic digit (Nd)
        {"say \"hi\"\\now/then", "say--hi--now-then"},  // nothing that needs quoting in a script or path
        {"tab\there", "tab-here"},
        {"a\u00a0b", "a-b"},     // no-break space
        {"😀 smile", "smile"},   // symbols become dashes
        {"ÀB", "Àb"},           // only ASCII letters are lower-cased
    };
    for (const Row& r : rows) EXPECT_EQ(slugify(r.name), r.slug) << r.name;
}

}  // namespace
}  // namespace vornik::app
