#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/file_io.h"
#include "app/recipe_files.h"
#include "core/recipe_json.h"
#include "temp_folder.h"

namespace vornik::app {
namespace {

using testing::TempFolder;

Recipe named(std::string name) {
    Recipe r;
    r.name = std::move(name);
    return r;
}

std::string file_of(std::string name) { return recipe_to_json_pretty(named(std::move(name))); }

std::vector<std::string> listed_names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    json::Value list = list_recipes(dir);
    for (const json::Value& r : list.as_array()) names.push_back(r.find("name")->as_string());
    return names;
}

std::vector<std::string> files_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RecipeExtension, OnlyExactlyLowerCaseJsonAfterTheLastDot) {
    struct Row {
        const char* file;
        bool listed;
    };
    const Row rows[] = {
        {"x.json", true}, {"a.b.json", true}, {"x.JSON", false}, {"x.Json", false}, {"x.json.bak", false},
        {".json", false}, {"json", false},    {"x.", false},     {"..json", true},  {"x.jsonx", false},
    };
    for (const Row& r : rows) EXPECT_EQ(has_recipe_extension(r.file), r.listed) << r.file;
}

TEST(RecipesList, ListsOnlyReadableRecipeFiles) {
    TempFolder dir;
    dir.write("ok.json", file_of("Listed"));
    dir.write("a.b.json", file_of("Dotted"));
    dir.write("upper.JSON", file_of("Upper"));
    dir.write("backup.json.bak", file_of("Backup"));
    dir.write(".json", file_of("Hidden"));
    dir.write("broken.json", "{\"version\": 1, \"name\": ");
    dir.write("empty.json", "");
    dir.write("array.json", "[1, 2, 3]");
    std::filesystem::create_directory(dir / "folder.json");  // a folder named like a recipe
    ASSERT_EQ(mkfifo((dir / "pipe.json").c_str(), 0600), 0);  // would block a plain read for ever
    {
        // Over 4 MiB: a valid recipe padded with white space, so only its size keeps it out.
        std::string big = file_of("Huge");
        big.append(size_t{5} << 20, ' ');
        dir.write("huge.json", big);
    }
    {
        std::string fits = file_of("Just fits");
        fits.append(kMaxRecipeFileBytes - fits.size(), ' ');
        dir.write("fits.json", fits);
    }
    std::filesystem::create_symlink(dir / "ok.json", dir / "link.json");  // a link to a recipe file reads

    // The file's name plays no part: a recipe is listed under its own name.
    EXPECT_EQ(listed_names(dir.path()), (std::vector<std::string>{"Dotted", "Just fits", "Listed", "Listed"}));
}

TEST(RecipesList, MissingFolderGivesAnEmptyList) {
    TempFolder dir;
    EXPECT_EQ(list_recipes(dir / "nowhere"), json::Value(json::Array{}));
}

TEST(RecipesList, RepliesWithTheCompactRecords) {
    TempFolder dir;
    Recipe r = named("Farm");
    r.target = "Terminal";
    dir.write("farm.json", recipe_to_json_pretty(r));
    EXPECT_EQ(json::to_compact(list_recipes(dir.path())), "[" + recipe_to_json(r) + "]");
}

TEST(RecipesSort, LowerCasedByUnicodeBytewiseAndStable) {
    std::vector<Recipe> recipes{named("beta"), named("Alpha"),  named("alpha"), named("Ärger"),
                                named("ab"),   named("Zebra"),  named("ALPHA"), named("éclair"),
                                named("a"),    named("ΣΊΣΥΦΟΣ")};
    sort_recipes(recipes);
    std::vector<std::string> names;
    for (const Recipe& r : recipes) names.push_back(r.name);
    // Ties (alpha in three spellings) keep the order they came in; a prefix comes first; UTF-8
    // bytes put every non-ASCII lower-cased name after z.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "ab", "Alpha", "alpha", "ALPHA", "beta", "Zebra", "Ärger",
                                               "éclair", "ΣΊΣΥΦΟΣ"}));
}

TEST(RecipesSort, TiesKeepTheFolderListingOrder) {
    TempFolder dir;
    dir.write("one.json", file_of("beta"));
    dir.write("two.json", file_of("Alpha"));
    dir.write("three.json", file_of("alpha"));
    std::vector<std::string> in_listing_order;
    for (const Recipe& r : scan_recipes(dir.path())) in_listing_order.push_back(r.name);
    std::vector<std::string> alphas;
    for (const std::string& n : in_listing_order)
        if (n != "beta") alphas.push_back(n);
    alphas.push_back("beta");
    EXPECT_EQ(listed_names(dir.path()), alphas);
}

TEST(RecipeSave, WritesThePrettyFormUnderTheSlug) {
    TempFolder dir;
    Recipe r = named("Farm loop");
    ASSERT_EQ(save_recipe(dir.path(), r, std::nullopt), json::Value(nullptr));
    EXPECT_EQ(dir.read("farm-loop.json"), recipe_to_json_pretty(r));
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"farm-loop.json"});  // no temporary file left
}

TEST(RecipeSave, RenamesAndReplaces) {
    struct Row {
        const char* case_name;
        std::vector<std::pair<const char*, const char*>> before;  // file, recipe name in it
        const char* name;
        std::optional<std::string> previous;
        std::vector<std::string> files_after;
        const char* saved_in;
    };
    const Row rows[] = {
        // Same slug: replaced in place, nothing removed.
        {"case change", {{"farm.json", "farm"}}, "Farm", "farm", {"farm.json"}, "farm.json"},
        {"same name", {{"farm.json", "Farm"}}, "Farm", "Farm", {"farm.json"}, "farm.json"},
        {"no previous", {{"farm.json", "Farm"}}, "Farm", std::nullopt, {"farm.json"}, "farm.json"},
        // New slug: the new file is written, then the old one removed.
        {"rename", {{"farm.json", "Farm"}}, "Mine", "Farm", {"mine.json"}, "mine.json"},
        // The old file may be gone already; that is no failure.
        {"old file missing", {}, "Mine", "Farm", {"mine.json"}, "mine.json"},
        // Other files stay.
        {"others stay", {{"farm.json", "Farm"}, {"gold.json", "Gold"}}, "Mine", "Farm",
         {"gold.json", "mine.json"}, "mine.json"},
        // A file that holds no recipe under the slug is replaced.
        {"not a recipe", {{"b.json", nullptr}}, "B", std::nullopt, {"b.json"}, "b.json"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.case_name);
        TempFolder dir;
        for (auto [file, name] : r.before) dir.write(file, name ? file_of(name) : std::string("not json"));
        Recipe recipe = named(r.name);
        auto saved = save_recipe(dir.path(), recipe, r.previous);
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(*saved, json::Value(nullptr));
        EXPECT_EQ(files_in(dir.path()), r.files_after);
        EXPECT_EQ(dir.read(r.saved_in), recipe_to_json_pretty(recipe));
    }
}

TEST(RecipeSave, ANameNearTheFileNameLimitSaves) {
    TempFolder dir;
    Recipe r = named(std::string(250, 'x'));  // 255 bytes with ".json": the longest file name
    auto saved = save_recipe(dir.path(), r, std::nullopt);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(listed_names(dir.path()), std::vector<std::string>{r.name});
    auto too_long = save_recipe(dir.path(), named(std::string(251, 'x')), std::nullopt);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), "File name too long");
}

TEST(RecipeSave, NeverReplacesAnotherRecipeThatSharesTheSlug) {
    TempFolder dir;
    dir.write("b.json", file_of("b!"));
    dir.write("farm.json", file_of("Farm"));
    auto saved = save_recipe(dir.path(), named("B"), std::nullopt);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(),
              "The recipe “b!” is already saved as b.json. Give this recipe a name that differs in more than case "
              "or punctuation.");
    EXPECT_EQ(dir.read("b.json"), file_of("b!"));
    // A refused rename keeps the recipe under its earlier name.
    ASSERT_FALSE(save_recipe(dir.path(), named("B"), "Farm"));
    EXPECT_EQ(dir.read("farm.json"), file_of("Farm"));
    EXPECT_EQ(listed_names(dir.path()), (std::vector<std::string>{"b!", "Farm"}));
}

TEST(RecipeSave, AFailedWriteRejectsWithTheSystemsTextAndKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempFolder dir;
    dir.write("farm.json", file_of("Farm"));
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto saved = save_recipe(dir.path(), named("Mine"), "Farm");
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Permission denied");
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"farm.json"});
}

TEST(RecipeSave, AFolderInTheWayRejectsWithTheSystemsText) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "farm.json");
    auto saved = save_recipe(dir.path(), named("Farm"), std::nullopt);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Is a directory");
}

TEST(RecipeDelete, RemovesTheSlugsFileAndIgnoresFailures) {
    TempFolder dir;
    dir.write("farm-loop.json", file_of("Farm loop"));
    dir.write("gold.json", file_of("Gold"));
    EXPECT_EQ(delete_recipe(dir.path(), "FARM  loop!"), json::Value(nullptr));  // slug farm--loop: another file
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"farm-loop.json", "gold.json"}));
    EXPECT_EQ(delete_recipe(dir.path(), "Farm loop!"), json::Value(nullptr));
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"gold.json"});
    EXPECT_EQ(delete_recipe(dir.path(), "Farm loop"), json::Value(nullptr));  // already gone
    EXPECT_EQ(delete_recipe(dir / "nowhere", "Gold"), json::Value(nullptr));
}

TEST(DefaultRecipe, ExactFileBytes) {
    const std::string expected =
        "{\n"
        "  \"version\": 1,\n"
        "  \"name\": \"Anti-idle jump\",\n"
        "  \"regions\": [],\n"
        "  \"steps\": [\n"
        "    {\n"
        "      \"kind\": \"label\",\n"
        "      \"name\": \"Start\"\n"
        "    },\n"
        "    {\n"
        "      \"kind\": \"jump\"\n"
        "    },\n"
        "    {\n"
        "      \"kind\": \"wait\",\n"
        "      \"ms\": 300000\n"
        "    },\n"
        "    {\n"
        "      \"kind\": \"repeat\",\n"
        "      \"label\": \"Start\",\n"
        "      \"times\": null\n"
        "    }\n"
        "  ],\n"
        "  \"watchers\": [],\n"
        "  \"limits\": {\n"
        "    \"max_runtime_s\": 28800,\n"
        "    \"max_loops\": null,\n"
        "    \"stall_s\": null\n"
        "  }\n"
        "}";
    TempFolder dir;
    ASSERT_TRUE(prepare_recipes_folder(dir / "data/recipes"));
    EXPECT_EQ(files_in(dir / "data/recipes"), std::vector<std::string>{std::string(kDefaultRecipeFile)});
    EXPECT_EQ(dir.read("data/recipes/anti-idle-jump.json"), expected);
    EXPECT_EQ(recipe_path(dir.path(), default_recipe().name).filename(), kDefaultRecipeFile);
}

TEST(DefaultRecipe, WrittenOnlyIntoAnEmptyFolder) {
    TempFolder dir;
    dir.write("notes.txt", "not a recipe");
    ASSERT_TRUE(prepare_recipes_folder(dir.path()));
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"notes.txt"});

    TempFolder deleted_all;
    ASSERT_TRUE(prepare_recipes_folder(deleted_all.path()));
    ASSERT_EQ(delete_recipe(deleted_all.path(), "Anti-idle jump"), json::Value(nullptr));
    ASSERT_TRUE(prepare_recipes_folder(deleted_all.path()));  // the next start brings it back
    EXPECT_EQ(listed_names(deleted_all.path()), std::vector<std::string>{"Anti-idle jump"});
}

TEST(DefaultRecipe, AFolderThatCannotBeMadeFails) {
    TempFolder dir;
    dir.write("file", "x");
    auto made = prepare_recipes_folder(dir / "file/recipes");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "Not a directory");
}

}  // namespace
}  // namespace vornik::app
