#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <thread>

#include "app/child_process.h"
#include "temp_folder.h"

namespace vornik::app {
namespace {

using namespace std::chrono_literals;

ChildCommand sh(std::string script) { return {"sh", {"-c", std::move(script)}, std::nullopt}; }

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

pid_t pid_in(std::string_view text) {
    pid_t pid = 0;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    std::from_chars(text.data(), text.data() + text.size(), pid);
    return pid;
}

TEST(ChildProcess, OutputsStatusAndInput) {
    struct Case {
        const char* script;
        std::optional<std::string> input;
        std::string out, err;
        bool success;
    };
    const Case cases[] = {
        {"echo out; echo err >&2", std::nullopt, "out\n", "err\n", true},
        {"exit 3", std::nullopt, "", "", false},
        {"kill -9 $$", std::nullopt, "", "", false},
        {"cat", std::string("given input"), "given input", "", true},
        // Without input the child reads the null device, not our standard input.
        {"cat; echo end", std::nullopt, "end\n", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto r = run_with_timeout(sh(c.script), c.input, 10s);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->out, c.out);
        EXPECT_EQ(r->err, c.err);
        EXPECT_EQ(r->success, c.success);
    }
}

TEST(ChildProcess, LargeInputAndOutputDoNotDeadlock) {
    // Far beyond a pipe's buffer both ways: writing and reading must interleave.
    const std::string big(4 << 20, 'x');
    auto r = run_with_timeout(sh("cat; cat /dev/null"), big, 20s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out.size(), big.size());
    EXPECT_TRUE(r->success);
}

TEST(ChildProcess, WorkingFolderOwnGroupAndNoInheritedDescriptors) {
    ChildCommand c = sh("pwd; cut -d' ' -f5 /proc/$$/stat; echo $$; ls /proc/self/fd | sort -n | tr '\\n' ' '");
    c.cwd = "/tmp";
    auto r = run_with_timeout(c, std::nullopt, 10s);
    ASSERT_TRUE(r) << r.error();
    std::vector<std::string> lines;
    for (std::size_t at = 0, nl; (nl = r->out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(r->out.substr(at, nl - at));
    lines.push_back(r->out.substr(r->out.rfind('\n') + 1));
    ASSERT_EQ(lines.size(), 4u) << r->out;
    EXPECT_EQ(lines[0], "/tmp");
    EXPECT_EQ(lines[1], lines[2]) << "the child leads a process group of its own";
    // 0, 1, 2 and the descriptor ls opened to read the folder: nothing of ours.
    EXPECT_EQ(lines[3], "0 1 2 3 ");
}

TEST(ChildProcess, DeadlineKillsTheWholeGroup) {
    const auto start = std::chrono::steady_clock::now();
    auto r = run_with_timeout(sh("sleep 30 & echo $!; wait"), std::nullopt, 500ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The model took too long");
    EXPECT_LT(took, 10s);
}

TEST(ChildProcess, DescendantHoldingTheOutputEndsAtTheDeadline) {
    // The child ends at once, but what it started keeps standard output open.
    const std::string marker = "/tmp/vornik-child-" + std::to_string(::getpid());
    auto r = run_with_timeout(sh("sleep 30 & echo $! > " + marker + "; exit 0"), std::nullopt, 700ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The model took too long");
    std::string pid_text(32, '\0');
    FILE* f = std::fopen(marker.c_str(), "r");
    ASSERT_NE(f, nullptr);
    pid_text.resize(std::fread(pid_text.data(), 1, pid_text.size(), f));
    std::fclose(f);
    std::remove(marker.c_str());
    const pid_t grandchild = pid_in(pid_text);
    ASSERT_GT(grandchild, 0);
    // Killed with its group; it may linger a moment as a zombie of init.
    for (int i = 0; i < 50 && alive(grandchild); ++i) std::this_thread::sleep_for(20ms);
    std::string state;
    if (FILE* s = std::fopen(("/proc/" + std::to_string(grandchild) + "/stat").c_str(), "r")) {
        char buf[256] = {};
        state = std::string(buf, std::fread(buf, 1, sizeof buf - 1, s));
        std::fclose(s);
    }
    EXPECT_TRUE(state.empty() || state.find(") Z") != std::string::npos) << state;
}

TEST(ChildProcess, StartFailureIsTheSystemsText) {
    auto r = run_with_timeout({"/nonexistent/program", {}, std::nullopt}, std::nullopt, 5s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory");
}

// Gone, or a zombie waiting for its new parent: either way it runs no more.
bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(RunChild, FeedsInputAndCollectsBothOutputs) {
    std::string input(1 << 20, 'x');  // larger than a pipe's buffer both ways
    auto run = run_with_timeout({"sh", {"-c", "cat; echo done >&2; exit 3"}, std::nullopt}, input, 20s);
    ASSERT_TRUE(run) << run.error();
    EXPECT_FALSE(run->success);
    EXPECT_EQ(run->out, input);
    EXPECT_EQ(run->err, "done\n");
}

TEST(RunChild, AChildThatStopsReadingEarlyDoesNotKillUs) {
    // Without SIGPIPE ignored, writing the rest of the input would end this test program;
    // the input that could not be written is the failure.
    auto run = run_with_timeout({"sh", {"-c", "exec 0<&-; echo closed; sleep 1"}, std::nullopt},
                                std::string(4 << 20, 'y'), 20s);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "Broken pipe");
}

TEST(RunChild, ASignalIsNoSuccess) {
    auto run = run_with_timeout({"sh", {"-c", "kill -9 $$"}, std::nullopt}, std::nullopt, 20s);
    ASSERT_TRUE(run) << run.error();
    EXPECT_FALSE(run->success);
}

TEST(RunChild, AMissingProgramIsTheSystemsText) {
    auto run = run_with_timeout({"/nonexistent/program", {}, std::nullopt}, std::nullopt, 5s);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "No such file or directory");
}

TEST(RunChild, TheDeadlineEndsTheWholeProcessGroup) {
    testing::TempFolder dir;
    std::string pid_file = (dir / "pid").string();
    // The grandchild keeps the output pipe open after its parent is gone.
    auto started = std::chrono::steady_clock::now();
    // Time enough, on a loaded machine too, for the shell to write the pid before it is ended.
    auto run = run_with_timeout({"sh", {"-c", "sleep 30 & echo $! > " + pid_file + "; wait"}, std::nullopt},
                                std::nullopt, 2s, "The program sh did not finish in time");
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "The program sh did not finish in time");
    EXPECT_LT(took, 10s);
    std::string text = dir.read("pid");
    pid_t grandchild = 0;
    ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), grandchild).ec, std::errc{}) << text;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!process_ended(grandchild) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(process_ended(grandchild));
}

TEST(RunChild, TheChildGetsSigpipeBackAndNoDescriptorOfOurs) {
    // Ignored signals stay ignored across exec unless reset; a child must see the default.
    auto run = run_with_timeout({"sh", {"-c", "grep SigIgn /proc/self/status; ls /proc/self/fd"}, std::nullopt},
                                std::nullopt, 20s);
    ASSERT_TRUE(run) << run.error();
    ASSERT_TRUE(run->success) << run->err;
    auto line_end = run->out.find('\n');
    std::string sig_ign = run->out.substr(0, line_end);
    unsigned long long mask = 0;
    auto hex = sig_ign.substr(sig_ign.find_first_not_of(" \t", sig_ign.find(':') + 1));
    ASSERT_EQ(std::from_chars(hex.data(), hex.data() + hex.size(), mask, 16).ec, std::errc{}) << sig_ign;
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << sig_ign;
    // ls lists 0, 1, 2, its own directory descriptor and what this process passes on by
    // itself (descriptors without close-on-exec, from whoever started the tests); a leaked
    // pipe end would add more.
    long inherited = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(e.path().filename().string());
        int flags = fcntl(fd, F_GETFD);
        if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC)) ++inherited;
    }
    std::string fds = run->out.substr(line_end + 1);
    EXPECT_LE(std::count(fds.begin(), fds.end(), '\n'), 4 + inherited) << fds;
}

}  // namespace
}  // namespace vornik::app
