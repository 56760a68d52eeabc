// recipe_save_loop FOLDER: for each line "go SEED" on standard input, starts a worker process
// (a fork of this one, which stays single-threaded so forking is safe) that saves recipes into
// FOLDER for ever. The worker writes "s PID" on standard output once it runs, then the number of
// each recipe whose save finished, one a line. The crash test kills the workers at random
// moments; forking spares it a program start per kill. Ends when its input closes.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/recipe_files.h"

namespace {

[[noreturn]] void save_for_ever(const char* folder, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string hello = fmt::format("s {}\n", getpid());
    if (write(STDOUT_FILENO, hello.data(), hello.size()) < 0) _exit(4);
    for (uint64_t round = rng() % 1000;; ++round) {
        int which = int(rng() % 6);
        vornik::Recipe r;
        r.name = fmt::format("Loop recipe {}", which);
        // A few kilobytes, so a kill often lands inside a write.
        for (uint64_t i = 0; i < 40 + round % 60; ++i) r.steps.push_back(vornik::step::Wait{round * 1000 + i});
        if (!vornik::app::save_recipe(folder, r, std::nullopt)) _exit(3);
        std::string line = fmt::format("{}\n", which);
        if (write(STDOUT_FILENO, line.data(), line.size()) < 0) _exit(4);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // Workers are reaped by the system; the test watches them by their process id.
    signal(SIGCHLD, SIG_IGN);
    char line[64];
    while (fgets(line, sizeof line, stdin)) {
        std::string_view l(line);
        if (!l.starts_with("go ")) continue;
        uint64_t seed = 0;
        std::from_chars(l.data() + 3, l.data() + l.size(), seed);
        pid_t pid = fork();
        if (pid == 0) save_for_ever(argv[1], seed);
        if (pid < 0) return 5;
    }
    return 0;
}
