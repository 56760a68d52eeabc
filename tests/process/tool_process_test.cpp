// The run_recipe tool as a process: what it reads, its name after its restart, its end on
// signals and kills, and its exit while its live watcher is busy.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "../x11/hands_support.h"

namespace vornik {
namespace {

using namespace vornik::testing;

constexpr int kStoppedByUser = 10, kUnreadable = 3;

std::string tool() { return RecipeRun::default_tool(); }

// A file of /proc whole.
std::string slurp(const std::string& path) {
    std::string out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fd);
    return out;
}

struct Finished {
    std::optional<int> code;  // nothing: still running at the deadline (then killed)
    std::string err;
};

// Runs the tool with `args`, standard error captured, standard input empty.
Finished run_tool(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], STDERR_FILENO);
    std::vector<std::string> argv_s{tool()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv_s[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(err_pipe[1]);
    Finished out;
    if (rc != 0) {
        close(err_pipe[0]);
        return out;
    }
    fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
    wait_until([&] {
        char buf[512];
        ssize_t n;
        while ((n = read(err_pipe[0], buf, sizeof buf)) > 0) out.err.append(buf, size_t(n));
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        out.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }, timeout);
    if (!out.code) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(err_pipe[0]);
    return out;
}

class ToolFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vornik-files.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(ToolFiles, OnlySmallRegularFilesAreReadOtherwiseTheSystemsReason) {
    std::string fifo = dir + "/fifo", big = dir + "/big.json", folder = dir + "/folder";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    {
        // One byte over the 4 MiB a recipe file may hold.
        std::ofstream f(big, std::ios::binary);
        f << std::string((size_t{4} << 20) + 1, ' ');
    }
    struct Case {
        std::string path, reason;
    };
    const std::vector<Case> cases{
        {dir + "/missing.json", "No such file or directory"},
        {folder, "Is a directory"},
        {fifo, "Not a regular file"},  // no writer: a blocking open would never return
        {"/dev/zero", "Not a regular file"},  // endless: a plain read fills the memory
        {big, "File too large"},
    };
    for (const Case& c : cases) {
        Finished f = run_tool({c.path}, 10s);
        ASSERT_TRUE(f.code) << c.path << ": the tool did not end";
        EXPECT_EQ(*f.code, kUnreadable) << c.path;
        EXPECT_EQ(f.err, fmt::format("run_recipe: cannot read {}: {}\n", c.path, c.reason));
    }
}

TEST_F(ToolFiles, ARecipeOfExactly4MiBIsRead) {
    // The largest file still read: padding after the recipe up to 4 MiB. The text then fails
    // validation on nothing; the tool gets as far as checking it.
    std::string recipe = R"({"version":1,"name":"n","regions":[],"steps":[{"kind":"key","key":"nosuchkey"}],"watchers":[]})";
    std::string path = dir + "/four.json";
    {
        std::ofstream f(path, std::ios::binary);
        f << recipe << std::string((size_t{4} << 20) - recipe.size(), ' ');
    }
    ASSERT_EQ(std::filesystem::file_size(path), size_t{4} << 20);
    Finished f = run_tool({path}, 20s);
    ASSERT_TRUE(f.code);
    EXPECT_EQ(*f.code, 17) << "read, then found invalid: " << f.err;
}

class ToolOnX : public ::testing::Test {
protected:
    void SetUp() override {
        auto t = TargetProcess::start(VORNIK_TARGET_BIN, {"--text", "t1,60,60,36,ffffff,Gold 1250"});
        ASSERT_TRUE(t) << t.error();
        target.emplace(std::move(*t));
        xdotool("mousemove 500 400");  // inside the target, away from every corner
        std::this_thread::sleep_for(300ms);
        mapping_before = keyboard_mapping();
        ASSERT_FALSE(mapping_before.empty());
    }
    void TearDown() override {
        if (target) target->stop();
    }
    // Nothing down on the server and every borrowed keycode given back, within a short while.
    ::testing::AssertionResult nothing_left(std::chrono::milliseconds patience) {
        if (wait_until([&] { return inputs_down().empty() && keyboard_mapping() == mapping_before; }, patience))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "down: " << fmt::format("{}", fmt::join(inputs_down(), ", "))
                                             << (keyboard_mapping() == mapping_before ? "" : "; the keymap changed");
    }
    std::optional<TargetProcess> target;
    std::vector<uint32_t> mapping_before;
};

// The program restarts itself once for the OpenMP thread limit; ps and top must still show its name.
TEST_F(ToolOnX, TheRestartKeepsTheProgramsName) {
    std::string saved = std::getenv("OMP_THREAD_LIMIT") ? std::getenv("OMP_THREAD_LIMIT") : "";
    unsetenv("OMP_THREAD_LIMIT");  // so that the tool restarts itself
    auto run = RecipeRun::start(R"({"version":1,"name":"w","regions":[],"steps":[{"kind":"wait","ms":20000}],"watchers":[]})");
    if (!saved.empty()) setenv("OMP_THREAD_LIMIT", saved.c_str(), 1);
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->wait_for_line(R"({"event":"step","index":0})", 15s));
    std::string env = slurp(fmt::format("/proc/{}/environ", run->pid()));
    ASSERT_NE(env.find(std::string("OMP_THREAD_LIMIT=1\0", 19)), std::string::npos) << "the tool restarted itself";
    EXPECT_EQ(slurp(fmt::format("/proc/{}/comm", run->pid())), "run_recipe\n");
    std::string cmdline = slurp(fmt::format("/proc/{}/cmdline", run->pid()));
    EXPECT_EQ(cmdline.substr(0, cmdline.find('\0')), tool()) << "the command line as it was";
    run->send("stop");
    EXPECT_EQ(run->wait_exit(10s), kStoppedByUser);
}

// Holds keys, holds the left and right buttons (drag, look), borrows keycodes (typing), in a loop.
constexpr const char* kHoldingRecipe = R"({"version":1,"name":"holding","regions":[],"steps":[
  {"kind":"label","name":"L"},
  {"kind":"hold","key":"w"},{"kind":"hold","key":"shift"},
  {"kind":"drag","from":{"type":"at","x":0.3,"y":0.3},"to":{"type":"at","x":0.6,"y":0.6},"ms":120},
  {"kind":"type","text":"é€ab"},
  {"kind":"key","key":"space","hold_ms":60},
  {"kind":"look","dir":"left","degrees":20,"ms":80},
  {"kind":"release","key":"shift"},{"kind":"wait","ms":30},{"kind":"release","key":"w"},
  {"kind":"repeat","label":"L"}],"watchers":[],"limits":{"max_runtime_s":600,"max_loops":100000,"stall_s":null}})";

constexpr int kKillsPerSignal = 50;

TEST_F(ToolOnX, SignalsStopTheRunAndEvenAKillLeavesNothingDown) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> moment_ms(0, 400);
    std::map<int, int> left_down;  // signal: trials that left something down
    for (int sig : {SIGTERM, SIGINT, SIGKILL}) {
        for (int trial = 0; trial < kKillsPerSignal; ++trial) {
            auto run = RecipeRun::start(kHoldingRecipe);
            ASSERT_TRUE(run);
            ASSERT_TRUE(run->wait_for_line(R"({"event":"step","index":1})", 15s));
            std::this_thread::sleep_for(std::chrono::milliseconds(moment_ms(rng)));
            kill(run->pid(), sig);
            auto code = run->wait_exit(10s);
            ASSERT_TRUE(code) << strsignal(sig) << ": the tool did not end";
            if (sig == SIGKILL)
                EXPECT_EQ(*code, 128 + SIGKILL);
            else
                EXPECT_EQ(*code, kStoppedByUser) << strsignal(sig) << " ends the run through the normal stop";
            auto left = nothing_left(3s);
            EXPECT_TRUE(left) << strsignal(sig) << ", trial " << trial;
            if (!left) {
                ++left_down[sig];
                // Clean up for the next trial, so that one failure is not counted fifty times.
                for (const std::string& d : inputs_down())
                    xdotool(d.starts_with("key") ? "keyup " + d.substr(4) : "mouseup " + d.substr(7));
            }
        }
    }
    EXPECT_TRUE(left_down.empty()) << fmt::format("trials that left input down: SIGTERM {}, SIGINT {}, SIGKILL {}",
                                                  left_down[SIGTERM], left_down[SIGINT], left_down[SIGKILL]);
}

// Many short runs (200; VORNIK_SHORT_RUNS sets another count) whose live watcher is reading a box (and creating its text engine) as the run
// ends: the process must wait for it instead of destroying what it uses under it.
TEST_F(ToolOnX, ManyShortRunsEndWithoutACrash) {
    const char* env = std::getenv("VORNIK_SHORT_RUNS");
    int runs = env ? std::atoi(env) : 200;  // bench/stress_exit.sh runs 500
    constexpr size_t kAtOnce = 8;
    std::map<int, int> codes;
    std::deque<std::unique_ptr<RecipeRun>> running;
    auto finish_one = [&] {
        auto code = running.front()->wait_exit(30s);
        ++codes[code ? *code : -1];
        running.pop_front();
    };
    for (int i = 0; i < runs; ++i) {
        if (running.size() == kAtOnce) finish_one();
        // The run ends at different moments of the watcher's first reading pass.
        auto recipe = fmt::format(R"({{"version":1,"name":"short","regions":[
            {{"name":"gold","x":0.05,"y":0.05,"w":0.4,"h":0.1}}],"steps":[
            {{"kind":"wait","ms":{}}},{{"kind":"wait","ms":20}}],
            "watchers":[{{"cond":{{"type":"text_contains","region":"gold","text":"never"}},
            "then":{{"type":"stop"}},"every_ms":50}}]}})",
                                  60 + (i % 9) * 15);
        running.push_back(RecipeRun::start(recipe));
        ASSERT_TRUE(running.back());
    }
    while (!running.empty()) finish_one();
    std::string summary;
    for (auto [code, n] : codes) summary += fmt::format(" exit {}: {}", code, n);
    EXPECT_EQ(codes[0], runs) << "of " << runs << " runs," << summary;
}

}  // namespace
}  // namespace vornik
