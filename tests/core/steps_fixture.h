// Small helpers for step and watch scenarios on the fake host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/recipe.h"
#include "fake_host.h"

namespace vornik::steps_testing {

// The step tests take these and the runner tests' names in with `using namespace steps_testing;`.
using namespace fakes::names;

inline Region box(std::string name, double x, double y, double w, double h,
                  bool while_present = false) {
    return Region{std::move(name), x, y, w, h, while_present};
}

// Journal lines of one kind: input actions ("ms {action}") or everything else.
inline std::vector<std::string> actions(const fakes::FakeHost& h) {
    std::vector<std::string> out;
    for (const auto& line : h.journal) {
        if (line.find("{\"action\"") != std::string::npos) out.push_back(line);
    }
    return out;
}

inline std::vector<std::string> lines_with(const fakes::FakeHost& h, std::string_view part) {
    std::vector<std::string> out;
    for (const auto& line : h.journal) {
        if (line.find(part) != std::string::npos) out.push_back(line);
    }
    return out;
}

// The indices of the Step events, in order.
inline std::vector<uint64_t> steps_run(const fakes::FakeHost& h) {
    static constexpr std::string_view kStep = R"({"event":"step","index":)";
    std::vector<uint64_t> out;
    for (const auto& line : h.untimed()) {
        if (line.starts_with(kStep)) out.push_back(std::stoull(line.substr(kStep.size())));
    }
    return out;
}

inline std::string stopped_json(std::string_view reason) {
    return std::string(R"({"event":"state","state":"stopped","reason":)") + std::string(reason) +
           "}";
}
inline std::string log_json(std::string_view line, std::string_view tone) {
    return std::string(R"({"event":"log","line":")") + std::string(line) + R"(","tone":")" +
           std::string(tone) + "\"}";
}

}  // namespace vornik::steps_testing
