// recipe_save_loop FOLDER SEED: saves recipes into FOLDER for ever, writing "s\n" on standard
// output once it runs and then the number of each recipe whose save finished, one a line. The
// crash test kills it at random moments.
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/recipe_files.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::string_view seed_text = argv[2];
    uint64_t seed = 0;
    std::from_chars(seed_text.data(), seed_text.data() + seed_text.size(), seed);
    std::mt19937_64 rng(seed);
    if (write(STDOUT_FILENO, "s\n", 2) < 0) return 4;
    for (uint64_t round = rng() % 1000;; ++round) {
        int which = int(rng() % 6);
        vornik::Recipe r;
        r.name = fmt::format("Loop recipe {}", which);
        // A few kilobytes, so a kill often lands inside a write.
        for (uint64_t i = 0; i < 40 + round % 60; ++i) r.steps.push_back(vornik::step::Wait{round * 1000 + i});
        if (!vornik::app::save_recipe(argv[1], r, std::nullopt)) return 3;
        std::string line = fmt::format("{}\n", which);
        if (write(STDOUT_FILENO, line.data(), line.size()) < 0) return 4;
    }
}
