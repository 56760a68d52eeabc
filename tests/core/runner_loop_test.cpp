#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/runner.h"
#include "fake_host.h"

namespace vornik {
namespace {

using fakes::RunHarness;
using ::testing::ElementsAre;

TEST(RunLoop, KeyStepThenTheEndInOrder) {
    RunHarness t;
    t.recipe.steps = {step::Key{"w", 80}};
    StopReason reason = t.run();
    EXPECT_EQ(reason, StopReason{stop_reason::Ended{}});
    EXPECT_THAT(t.host.journal,
                ElementsAre(R"(0 {"event":"state","state":"running"})",
                            R"(0 {"event":"step","index":0})",
                            R"(0 {"action":"key_down","key":"w"})",
                            R"(80 {"action":"key_up","key":"w"})", "80 release_all",
                            R"(80 {"event":"state","state":"stopped","reason":{"type":"ended"}})",
                            "80 remove_control", "80 idle Finished.", "80 drop_host"));
}

}  // namespace
}  // namespace vornik
