#include "shell/page_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace vornik::shell {
namespace {

namespace fs = std::filesystem;

class PageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vornik-pages-XXXXXX";
        base_ = mkdtemp(tmpl);
        root_ = base_ / "ui";
        fs::create_directories(root_ / "sub");
        write(root_ / "index.html");
        write(root_ / "sub" / "app.js");
        write(root_ / "a b.css");
        write(base_ / "secret.txt");
        fs::create_symlink(base_ / "secret.txt", root_ / "link.txt");
        fs::create_symlink(root_ / "index.html", root_ / "inside.html");
    }
    void TearDown() override { fs::remove_all(base_); }
    static void write(const fs::path& p) { std::ofstream(p) << "x"; }

    fs::path base_;
    fs::path root_;
};

TEST_F(PageFiles, ServesOnlyFilesOfThePagesFolder) {
    struct Case {
        const char* uri;
        const char* file;   // relative to the folder, when served
        const char* error;  // when refused
    };
    const Case cases[] = {
        {"vornik://app/index.html", "index.html", nullptr},
        {"vornik://app/", "index.html", nullptr},
        {"vornik://app", "index.html", nullptr},
        {"vornik://app/sub/app.js?v=2#top", "sub/app.js", nullptr},
        {"vornik://app/a%20b.css", "a b.css", nullptr},
        {"vornik://app/sub%2Fapp.js", "sub/app.js", nullptr},
        {"vornik://app/inside.html", "index.html", nullptr},  // a link that stays inside
        {"vornik://app/../secret.txt", nullptr, "Bad address"},
        {"vornik://app/%2e%2e/secret.txt", nullptr, "Bad address"},  // decoded once, then checked
        {"vornik://app/sub/../index.html", nullptr, "Bad address"},
        {"vornik://app/./index.html", nullptr, "Bad address"},
        {"vornik://app/sub//app.js", nullptr, "Bad address"},
        {"vornik://app/index.html%00.png", nullptr, "Bad address"},
        {"vornik://app/sub%5Capp.js", nullptr, "Bad address"},
        {"vornik://app/%2", nullptr, "Bad address"},
        {"vornik://app/%zz", nullptr, "Bad address"},
        {"vornik://app/link.txt", nullptr, "Not found"},  // a link that leaves the folder
        {"vornik://app//secret.txt", nullptr, "Not found"},
        {"vornik://app/sub", nullptr, "Not found"},  // a folder
        {"vornik://app/missing.html", nullptr, "Not found"},
        {"vornik://app.evil/index.html", nullptr, "Not a page of this program"},
        {"vornik://other/index.html", nullptr, "Not a page of this program"},
        {"file:///etc/passwd", nullptr, "Not a page of this program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        auto got = resolve_page_file(root_, c.uri);
        if (c.file) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(*got, fs::canonical(root_ / c.file));
        } else {
            ASSERT_FALSE(got.has_value()) << *got;
            EXPECT_EQ(got.error(), c.error);
        }
    }
}

TEST_F(PageFiles, AMissingFolderIsSaidSo) {
    auto got = resolve_page_file(base_ / "nowhere", "vornik://app/index.html");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "The pages folder is missing");
}

TEST(PageAddress, OwnOriginIsSchemeAndHostExactly) {
    const std::pair<const char*, bool> cases[] = {
        {"vornik://app/index.html", true}, {"vornik://app", true},           {"vornik://app?x", true},
        {"vornik://app#x", true},          {"vornik://app.evil/", false},    {"vornik://app:8080/", false},
        {"vornik://apps/", false},         {"VORNIK://app/", false},         {"http://app/", false},
        {"about:blank", false},            {"vornik://ap", false},           {"", false},
    };
    for (const auto& [uri, own] : cases) EXPECT_EQ(is_own_address(uri), own) << uri;
    EXPECT_EQ(page_address("hud.html"), "vornik://app/hud.html");
}

TEST(PageAddress, MediaTypes) {
    EXPECT_EQ(media_type_for("a/index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(media_type_for("app.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(media_type_for("app.css"), "text/css; charset=utf-8");
    EXPECT_EQ(media_type_for("logo.svg"), "image/svg+xml");
    EXPECT_EQ(media_type_for("README"), "application/octet-stream");
    EXPECT_EQ(media_type_for("x.HTML"), "application/octet-stream");
}

}  // namespace
}  // namespace vornik::shell
