// Saves cut short by SIGKILL: a child process saves recipes in a loop and is killed at random
// moments. No file may be left half written and no saved recipe may go missing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
TEST(RecipeSaveCrash, KilledSavesLeaveWholeRecipesAndLoseNone) {
    testing::TempFolder dir;
    std::string program = VORNIK_SAVE_LOOP;
    std::string folder = dir.path().string();

    std::mt19937 rng(12345);
    std::set<int> saved;  // names whose save finished at least once
    int kills_after_a_save = 0;
    for (int k = 0; k < kKills; ++k) {
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        std::string seed = std::to_string(k);
        std::vector<char*> argv{program.data(), folder.data(), seed.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        // Killed at a random moment of its saving: a save takes some milliseconds (the disk sync).
        std::string reported;
        char buf[4096];
        pollfd p{out[0], POLLIN, 0};
        while (reported.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            reported.append(buf, size_t(n));
        }
        ASSERT_TRUE(reported.starts_with("s\n")) << "the saving child did not start";
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(rng)));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child that ended by itself failed a save.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended with " << WEXITSTATUS(status);
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) reported.append(buf, size_t(n));
        close(out[0]);
        size_t finished = 0;
        for (size_t i = 2; i + 1 < reported.size(); i += 2) {
            ASSERT_EQ(reported[i + 1], '\n') << reported;
            saved.insert(reported[i] - '0');
            ++finished;
        }
        if (finished > 0) ++kills_after_a_save;
    }
    // Many kills came after some saves, so they met files being replaced, not only created.
    EXPECT_GT(kills_after_a_save, kKills / 4);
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
        {".farm.json.0123456789abcdef.tmp", true},
        {".a.0000000000000000.tmp", true},
        {"farm.json.0123456789abcdef.tmp", false},  // no leading dot
        {".farm.json.0123456789ABCDEF.tmp", false},
        {".farm.json.0123456789abcde.tmp", false},  // 15 digits
        {"..0123456789abcdef.tmp", false},          // no base
        {".notes.tmp", false},
        {".farm.json", false},
    };
    for (const Row& r : rows) EXPECT_EQ(is_atomic_write_temp(r.name), r.temp) << r.name;
}

}  // namespace
}  // namespace vornik::app
