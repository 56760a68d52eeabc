// The read tool answers one line of JSON per input line, in each of its four modes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

#ifdef VORNIK_JSON_READ_TOOL
std::string run_tool(const std::string& flag, const std::string& input) {
    const auto dir = std::filesystem::temp_directory_path();
    const auto in = dir / ("json_read_tool_in_" + std::to_string(::getpid()));
    const auto out = dir / ("json_read_tool_out_" + std::to_string(::getpid()));
    std::ofstream(in) << input;
    const std::string cmd = std::string(VORNIK_JSON_READ_TOOL) + " " + flag + " < " + in.string() + " > " + out.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::stringstream ss;
    ss << std::ifstream(out).rdbuf();
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return ss.str();
}

TEST(JsonReadTool, RecipeTextLines) {
    EXPECT_EQ(run_tool("", R"("{\"name\":\"a\",\"steps\":[{\"kind\":\"jump\",\"x\":1}]}")" "\n"
                           R"("{\"steps\":[]}")" "\n"),
              R"({"ok":"{\"version\":1,\"name\":\"a\",\"regions\":[],\"steps\":[{\"kind\":\"jump\"}],)"
              R"(\"watchers\":[],\"limits\":{\"max_runtime_s\":7200,\"max_loops\":500,\"stall_s\":600}}"})" "\n"
              R"({"err":"missing field `name` at line 1 column 12"})" "\n");
}

TEST(JsonReadTool, ArgumentModes) {
    EXPECT_EQ(run_tool("--arg", R"("[1,\"a\",null,[],[],[],{},1]")" "\n"),
              R"({"err":"invalid length 8, expected fewer elements in array"})" "\n");
    EXPECT_EQ(run_tool("--cond", R"("{\"type\":\"var\",\"value\":1,\"cmp\":\"lt\",\"name\":\"v\"}")" "\n"),
              R"({"ok":"{\"type\":\"var\",\"name\":\"v\",\"cmp\":\"lt\",\"value\":1.0}"})" "\n");
    EXPECT_EQ(run_tool("--rect", R"("[1,2,3,4]")" "\n" R"("[1,2,3]")" "\n"),
              R"({"ok":"{\"x\":1.0,\"y\":2.0,\"w\":3.0,\"h\":4.0}"})" "\n"
              R"({"err":"invalid length 3, expected struct Rect with 4 elements"})" "\n");
}
#endif

}  // namespace
