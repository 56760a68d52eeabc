// Saves cut short by SIGKILL: a child process saves recipes in a loop and is killed at random
// moments. No file may be left half written and no saved recipe may go missing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/file_io.h"
#include "app/recipe_files.h"
#include "app/slug.h"
#include "core/recipe_json.h"
#include "temp_folder.h"

extern char** environ;

namespace vornik::app {
namespace {

constexpr int kKills = 500;
constexpr int kNames = 6;

#ifdef VORNIK_SAVE_LOOP
// Reads what is in the pipe now, or waits up to `timeout` for the first bytes.
std::string read_some(int fd, int timeout_ms) {
    std::string got;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, got.empty() ? timeout_ms : 0) > 0) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    return got;
}

// Gone and reaped (the helper leaves its workers to the system).
bool wait_gone(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(kill(pid, 0) != 0 && errno == ESRCH)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A kill ends the process, not the system: what a save wrote is in the page cache either way,
// so memory-backed storage shows the same faults without the disk's sync time, which on a busy
// machine stretches the test from seconds to minutes.
std::filesystem::path crash_test_base() {
    std::error_code ec;
    if (access("/dev/shm", W_OK) == 0 && std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
    return {};
}

TEST(RecipeSaveCrash, KilledSavesLeaveWholeRecipesAndLoseNone) {
    testing::TempFolder dir(crash_test_base());
    std::string program = VORNIK_SAVE_LOOP;
    std::string folder = dir.path().string();
    int to_loop[2], from_loop[2];
    ASSERT_EQ(pipe2(to_loop, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(from_loop, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to_loop[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, from_loop[1], STDOUT_FILENO);
    std::vector<char*> argv{program.data(), folder.data(), nullptr};
    pid_t starter = -1;
    ASSERT_EQ(posix_spawn(&starter, program.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(to_loop[0]);
    close(from_loop[1]);

    std::mt19937 rng(12345);
    std::set<int> saved;  // names whose save finished at least once
    int kills_after_a_save = 0;
    std::string pending;  // what the pipe gave beyond the line looked for
    auto next_line = [&](int timeout_ms) -> std::optional<std::string> {
        while (pending.find('\n') == std::string::npos) {
            std::string more = read_some(from_loop[0], timeout_ms);
            if (more.empty()) return std::nullopt;
            pending += more;
        }
        size_t nl = pending.find('\n');
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return line;
    };
    auto note_save = [&](const std::string& line) {
        ASSERT_EQ(line.size(), 1u) << line;
        saved.insert(line[0] - '0');
    };
    for (int k = 0; k < kKills; ++k) {
        std::string go = fmt::format("go {}\n", k);
        ASSERT_EQ(write(to_loop[1], go.data(), go.size()), ssize_t(go.size()));
        auto hello = next_line(20000);
        ASSERT_TRUE(hello && hello->starts_with("s ")) << "the saving worker did not start";
        pid_t worker = std::stoi(hello->substr(2));
        bool after_a_save = false;
        // Every other worker first finishes a save, so kills also meet files being replaced.
        if (k % 2) {
            auto first = next_line(20000);
            ASSERT_TRUE(first) << "the worker saved nothing";
            note_save(*first);
            after_a_save = true;
        }
        // The worker saves without pause: the kill lands anywhere in a save or between two.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 5000)(rng)));
        ASSERT_EQ(kill(worker, SIGKILL), 0);
        ASSERT_TRUE(wait_gone(worker));
        // Everything the worker wrote before it died is in the pipe now.
        pending += read_some(from_loop[0], 0);
        while (auto line = next_line(0)) {
            note_save(*line);
            after_a_save = true;
        }
        if (after_a_save) ++kills_after_a_save;
    }
    close(to_loop[1]);
    int status = 0;
    waitpid(starter, &status, 0);
    close(from_loop[0]);
    EXPECT_GE(kills_after_a_save, kKills / 2);
    EXPECT_EQ(saved.size(), size_t(kNames));

    // Every recipe file holds a whole recipe, and every name that was saved is there.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        std::string file = e.path().filename().string();
        if (!has_recipe_extension(file)) {
            EXPECT_TRUE(is_atomic_write_temp(file)) << file;
            continue;
        }
        auto recipe = recipe_from_json(dir.read(file));
        ASSERT_TRUE(recipe) << file << ": " << recipe.error().display();
        EXPECT_EQ(slugify(recipe->name) + ".json", file);
        names.insert(recipe->name);
    }
    for (int which : saved) EXPECT_TRUE(names.contains(fmt::format("Loop recipe {}", which))) << which;

    // The next start clears what the killed saves left behind and keeps every recipe.
    ASSERT_TRUE(prepare_recipes_folder(dir.path()));
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++files;
        EXPECT_TRUE(recipe_from_json(dir.read(e.path().filename().string()))) << e.path();
    }
    EXPECT_EQ(files, names.size());
    EXPECT_EQ(list_recipes(dir.path()).as_array().size(), names.size());
}

#endif

TEST(AtomicWriteTemp, RecognisesOnlyItsOwnNames) {
    struct Row {
        const char* name;
        bool temp;
    };
    const Row rows[] = {
        {".vornik-0123456789abcdef.tmp", true},
        {".vornik-0000000000000000.tmp", true},
        {"vornik-0123456789abcdef.tmp", false},   // no leading dot
        {".vornik-0123456789ABCDEF.tmp", false},  // not ours: ours are lower case
        {".vornik-0123456789abcde.tmp", false},   // 15 digits
        {".vornik-0123456789abcdef0.tmp", false},
        {".vornik-0123456789abcdef.json", false},
        {".notes.tmp", false},
        {"farm.json", false},
    };
    for (const Row& r : rows) EXPECT_EQ(is_atomic_write_temp(r.name), r.temp) << r.name;
}

}  // namespace
}  // namespace vornik::app
