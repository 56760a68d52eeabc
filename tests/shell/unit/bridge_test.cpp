#include "shell/bridge.h"

#include <gtest/gtest.h>

namespace vornik::shell {
namespace {

std::string nested(std::size_t levels) {
    // `levels` objects around a number, inside the message object.
    std::string s = "{\"cmd\":\"echo\",\"args\":";
    for (std::size_t i = 0; i < levels; ++i) s += "{\"d\":";
    s += "1";
    for (std::size_t i = 0; i < levels; ++i) s += "}";
    return s + "}";
}

TEST(CallMessage, ReadsNameAndArguments) {
    struct Case {
        const char* text;
        const char* name;
        const char* args;  // compact, when read
        const char* error;
    };
    const Case cases[] = {
        {R"({"cmd":"press_from","args":{"index":3}})", "press_from", R"({"index":3})", nullptr},
        {R"({"cmd":"snapshot"})", "snapshot", "{}", nullptr},
        {R"({"cmd":"snapshot","args":null})", "snapshot", "{}", nullptr},
        {R"({"args":{},"cmd":"x","extra":1})", "x", "{}", nullptr},
        {R"({"cmd":"x","args":[1]})", nullptr, nullptr, "invalid args for command `x`: the arguments must be an object"},
        {R"({"cmd":"x","args":"a"})", nullptr, nullptr, "invalid args for command `x`: the arguments must be an object"},
        {R"({"args":{}})", nullptr, nullptr, "invalid call: the command name is missing"},
        {R"({"cmd":7})", nullptr, nullptr, "invalid call: the command name is missing"},
        {R"(["snapshot"])", nullptr, nullptr, "invalid call: the command name is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = parse_call_message(c.text);
        if (c.name) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(got->name, c.name);
            EXPECT_EQ(json::to_compact(got->args), c.args);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), c.error);
        }
    }
}

TEST(CallMessage, TextErrorsAndTheNestingLimitUseTheReadersText) {
    auto bad = parse_call_message("{\"cmd\":");
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().starts_with("invalid call: ")) << bad.error();
    EXPECT_NE(bad.error().find("line 1 column"), std::string::npos) << bad.error();

    EXPECT_TRUE(parse_call_message(nested(json::kMaxDepth - 1)).has_value());
    auto deep = parse_call_message(nested(json::kMaxDepth));
    ASSERT_FALSE(deep.has_value());
    EXPECT_TRUE(deep.error().starts_with("invalid call: ")) << deep.error();
}

TEST(Envelope, CarriesValuesAndTextsAsData) {
    json::Value v;
    v.set("phase", "idle");
    v.set("message", nullptr);
    EXPECT_EQ(reply_envelope(app::CallResult(v)), R"({"ok":{"phase":"idle","message":null}})");
    const json::Value null_value = json::parse("null").value();
    const app::CallResult nothing{null_value};
    EXPECT_EQ(reply_envelope(nothing), R"({"ok":null})");

    const std::string text = "Box \"hp\" is \\ empty\n</script>";
    auto back = json::parse(reply_envelope(std::unexpected(text)));
    ASSERT_TRUE(back.has_value());
    ASSERT_NE(back->find("err"), nullptr);
    EXPECT_EQ(back->find("err")->as_string(), text);
    EXPECT_EQ(back->find("ok"), nullptr);
    EXPECT_EQ(unknown_command_text("Snapshot"), "command Snapshot not found");
}

TEST(EventStatement, PassesNameAndPayloadAsStringLiterals) {
    json::Value payload;
    payload.set("text", "a\"b\\c\u2028</script>');alert(1);//");
    const std::string s = event_statement("notice", payload);
    const std::string head = "window.__vornikDeliver&&window.__vornikDeliver(\"notice\",";
    ASSERT_TRUE(s.starts_with(head)) << s;
    ASSERT_TRUE(s.ends_with(");")) << s;
    // The second argument is one JSON string whose content is the payload's compact text.
    const std::string literal = s.substr(head.size(), s.size() - head.size() - 2);
    auto inner = json::parse(literal);
    ASSERT_TRUE(inner.has_value()) << literal;
    ASSERT_TRUE(inner->is_string());
    EXPECT_EQ(inner->as_string(), json::to_compact(payload));
}

}  // namespace
}  // namespace vornik::shell
