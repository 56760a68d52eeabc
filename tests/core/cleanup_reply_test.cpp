// The reply of the `cleaned` command as the pages receive it.
#include "cleanup_test_support.h"

namespace vornik::cleanup_test {
namespace {

TEST(CleanedReply, EmptyRecordingGivesEmptyLists) {
    EXPECT_EQ(cleaned_reply_json(clean_recording({}, {}, CleanupLevel::smart)),
              R"({"steps":[],"hints":[]})");
}

TEST(CleanedReply, WritesStepsAsRecipeStepsAndHintsWithTheirRect) {
    const CleanedRecording cleaned{
        {click(0.5, 0.25), wait(1000), look(LookDir::right, 14, 300), glide(3, -1.5, 16)},
        {{1, 1000, "Say “hi”\n", {0.1, 0.2, 0.3, 0.05}}}};
    EXPECT_EQ(cleaned_reply_json(cleaned),
              R"({"steps":[{"kind":"click","target":{"type":"at","x":0.5,"y":0.25},"button":"left","count":1},)"
              R"({"kind":"wait","ms":1000},{"kind":"look","dir":"right","degrees":14.0,"ms":300,"cross":null},)"
              R"({"kind":"glide","dx":3.0,"dy":-1.5,"ms":16}],)"
              R"("hints":[{"index":1,"ms":1000,"text":"Say “hi”\n","rect":{"x":0.1,"y":0.2,"w":0.3,"h":0.05}}]})");
}

TEST(CleanedReply, RecordingToReply) {
    const std::vector<RecordedItem> items =
        seq({tap("w", 0, 260), lclick(1300, 1350, 0.5, 0.5), lclick(1400, 1450, 0.5, 0.5)});
    const std::vector<TextCapture> texts = {seen("Ready", 1320, {0.25, 0.5, 0.125, 0.0625})};
    EXPECT_EQ(cleaned_reply_json(clean_recording(items, texts, CleanupLevel::smart)),
              R"({"steps":[{"kind":"walk","dir":"forward","ms":300},{"kind":"wait","ms":1000},)"
              R"({"kind":"click","target":{"type":"at","x":0.5,"y":0.5},"button":"left","count":2}],)"
              R"("hints":[{"index":1,"ms":1000,"text":"Ready","rect":{"x":0.25,"y":0.5,"w":0.125,"h":0.0625}}]})");
}

}  // namespace
}  // namespace vornik::cleanup_test
