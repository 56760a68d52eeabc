#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include <charconv>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "app/child_process.h"
#include "temp_folder.h"

namespace vornik::app {
namespace {

using namespace std::chrono_literals;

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
    auto run = run_child({"sh", "-c", "cat; echo done >&2; exit 3"}, input, 20s);
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->exited);
    EXPECT_EQ(run->status, 3);
    EXPECT_FALSE(run->succeeded());
    EXPECT_EQ(run->out, input);
    EXPECT_EQ(run->err, "done\n");
}

TEST(RunChild, AChildThatStopsReadingEarlyDoesNotKillUs) {
    // Without SIGPIPE ignored, writing the rest of the input would end this test program.
    auto run = run_child({"sh", "-c", "exec 0<&-; echo closed"}, std::string(4 << 20, 'y'), 20s);
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->succeeded());
    EXPECT_EQ(run->out, "closed\n");
}

TEST(RunChild, ASignalIsNoSuccess) {
    auto run = run_child({"sh", "-c", "kill -9 $$"}, {}, 20s);
    ASSERT_TRUE(run) << run.error();
    EXPECT_FALSE(run->exited);
    EXPECT_FALSE(run->succeeded());
}

TEST(RunChild, AMissingProgramIsTheSystemsText) {
    auto run = run_child({"/nonexistent/program"}, {}, 5s);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "No such file or directory");
}

TEST(RunChild, TheDeadlineEndsTheWholeProcessGroup) {
    testing::TempFolder dir;
    std::string pid_file = (dir / "pid").string();
    // The grandchild keeps the output pipe open after its parent is gone.
    auto started = std::chrono::steady_clock::now();
    auto run = run_child({"sh", "-c", "sleep 30 & echo $! > " + pid_file + "; wait"}, {}, 300ms);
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
    auto run = run_child({"sh", "-c", "grep SigIgn /proc/self/status; ls /proc/self/fd"}, {}, 20s);
    ASSERT_TRUE(run) << run.error();
    ASSERT_TRUE(run->succeeded()) << run->err;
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
