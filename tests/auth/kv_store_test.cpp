/*
 * Checks a JSON key-value store against real files in a temporary folder: opening, saving, failing
 * to save and clearing up after a killed save. A registry reads a file at its first open and hands
 * out the same store afterwards, so a test that wants to know what is on disk reads the file
 * itself or opens it through a second registry. Changes made with set and remove stay in memory
 * until save writes the whole object.
 */
#include "auth_test_support.h"
#include "hostra/kv_store.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using hostra::Json;
using hostra::KvStoreRegistry;
using tide::testing::FakeApp;
using tide::testing::read_text;
using tide::testing::TempFolder;
using tide::testing::write_text;

unsigned mode_of(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask drops the file type bits that stat also returns, so the result compares directly
    // with a value such as 0600.
    return info.st_mode & 07777;
}

class KvStoreTest : public ::testing::Test {
protected:
    TempFolder temp;
    // Two levels below the temporary folder, so a save that has to create folders can be checked
    // on the parent as well.
    fs::path data_dir = temp.path() / "data" / "com.quillmarch.tide";
    FakeApp app {data_dir};
    KvStoreRegistry registry;

    std::shared_ptr<hostra::KvStore> open(KvStoreRegistry& from, std::string_view name = "auth.json")
    {
        auto store = from.open(app, name);
        EXPECT_TRUE(store) << store.error();
        // EXPECT_TRUE does not end the test, so a failed open is recorded and comes back as
        // nullptr.
        return store ? *store : nullptr;
    }
};

TEST_F(KvStoreTest, EveryOpenOfTheSameFileGivesTheSameStore)
{
    auto first = open(registry);
    first->set("k", 1);
    // The test creates no folder named "sub", so the two spellings must be matched without needing
    // each part of the path to exist.
    auto second = registry.open_path(data_dir / "." / "sub" / ".." / "auth.json");
    ASSERT_TRUE(second);
    EXPECT_EQ(first.get(), second->get());
    EXPECT_EQ((*second)->get("k"), Json(1));
    EXPECT_NE(first.get(), open(registry, "other.json").get());
}

TEST_F(KvStoreTest, FileIsReadOnlyByTheFirstOpen)
{
    write_text(data_dir / "auth.json", R"({"k":"old"})");
    auto store = open(registry);
    // Rewritten after the first open: both later reads must still give "old", as they come from
    // memory.
    write_text(data_dir / "auth.json", R"({"k":"changed behind its back"})");
    EXPECT_EQ(open(registry)->get("k"), Json("old"));
    EXPECT_EQ(store->get("k"), Json("old"));
}

// Content that cannot be used is no error at open: the store starts out empty. The "not json" case
// lacks its closing brace, and the accessToken before the cut must not be salvaged.
TEST_F(KvStoreTest, MissingOrUnreadableFilesGiveAnEmptyStore)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}},
        {"empty", [](const fs::path& p) { write_text(p, ""); }},
        {"not json", [](const fs::path& p) { write_text(p, "{\"accessToken\": \"a\""); }},
        {"an array", [](const fs::path& p) { write_text(p, "[1,2]"); }},
        {"a string", [](const fs::path& p) { write_text(p, "\"x\""); }},
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }},
        {"not utf-8", [](const fs::path& p) { write_text(p, "{\"k\":\"\xff\"}"); }},
    };
    for (const auto& c : cases) {
        KvStoreRegistry fresh;
        fs::path path = data_dir / (std::string(c.name) + ".json");
        c.prepare(path);
        auto store = fresh.open_path(path);
        ASSERT_TRUE(store) << c.name;
        EXPECT_EQ((*store)->get("k"), std::nullopt) << c.name;
        EXPECT_EQ((*store)->get("accessToken"), std::nullopt) << c.name;
    }
}

TEST_F(KvStoreTest, SaveWritesTheWholeObjectPrivately)
{
    write_text(data_dir / "auth.json", R"({"keep":{"nested":[1,2]},"drop":true})");
    ::chmod((data_dir / "auth.json").c_str(), 0644);
    auto store = open(registry);
    store->set("user", Json::parse(R"({"id":"u","name":null})"));
    store->remove("drop");
    // Removing a key that is not there must neither fail nor disturb the save.
    store->remove("never there");
    ASSERT_TRUE(store->save());

    EXPECT_EQ(Json::parse(read_text(data_dir / "auth.json")),
              Json::parse(R"({"keep":{"nested":[1,2]},"user":{"id":"u","name":null}})"));
    // The file was set to 0644 above, so a save that kept the old mode would fail here.
    EXPECT_EQ(mode_of(data_dir / "auth.json"), 0600u);

    // The fixture's registry would answer from memory; a new one has to read the saved file.
    KvStoreRegistry next_run;
    EXPECT_EQ(open(next_run)->get("user"), Json::parse(R"({"id":"u","name":null})"));
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(data_dir), fs::directory_iterator()), 1);
}

TEST_F(KvStoreTest, SaveCreatesMissingFoldersPrivateToTheUser)
{
    auto store = open(registry);
    store->set("k", "v");
    ASSERT_TRUE(store->save());
    EXPECT_EQ(mode_of(data_dir), 0700u);
    EXPECT_EQ(mode_of(data_dir.parent_path()), 0700u);
    EXPECT_EQ(mode_of(data_dir / "auth.json"), 0600u);
}

TEST_F(KvStoreTest, FailedSaveIsReportedAndLeavesTheFileAlone)
{
    auto store = open(registry);
    store->set("k", "v1");
    ASSERT_TRUE(store->save());

    // A file where the folder should be: the folder cannot be written whoever runs the test.
    fs::rename(data_dir, temp.path() / "moved");
    // A regular file at the folder's path makes creating or opening anything below it fail, even
    // for root.
    write_text(data_dir, "in the way");
    store->set("k", "v2");
    auto saved = store->save();
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find((data_dir / "auth.json").string()), std::string::npos) << saved.error();
    EXPECT_EQ(read_text(data_dir), "in the way");
    EXPECT_EQ(Json::parse(read_text(temp.path() / "moved" / "auth.json")), Json::parse(R"({"k":"v1"})"));
    // The memory keeps the change: the next save that can write, writes it.
    EXPECT_EQ(store->get("k"), Json("v2"));
}

// An empty data folder path makes the open fail before any file is named. Names are refused when
// they are empty, are a dot entry, or hold a slash or a NUL byte.
TEST_F(KvStoreTest, OpenFailsOnlyWithoutAFolderOrWithABadName)
{
    FakeApp no_folder {fs::path()};
    auto unresolved = registry.open(no_folder, "auth.json");
    ASSERT_FALSE(unresolved);
    EXPECT_EQ(unresolved.error(), "the application data folder could not be resolved");

    using namespace std::string_view_literals;
    // The sv suffix keeps the full length of the last name, 8 characters; converted from a plain
    // literal it would end at the NUL and read as "a".
    for (std::string_view name : {""sv, ".."sv, "."sv, "../auth.json"sv, "sub/auth.json"sv, "/etc/passwd"sv, "auth.json/"sv,
                                  "a\0b.json"sv}) {
        auto opened = registry.open(app, name);
        ASSERT_FALSE(opened) << name;
        EXPECT_NE(opened.error().find("invalid store file name"), std::string::npos) << opened.error();
    }
}

TEST_F(KvStoreTest, LeftoversOfAKilledSaveAreRemovedAtOpen)
{
    write_text(data_dir / ".auth.json.tmp-a1B2c3", R"({"half":)");
    // Differs from the first leftover just in the store name inside it, so the clean-up has to
    // match that name and not the .tmp- part alone.
    write_text(data_dir / ".other.json.tmp-a1B2c3", "not ours");
    write_text(data_dir / "auth.json", R"({"k":1})");
    EXPECT_EQ(open(registry)->get("k"), Json(1));
    EXPECT_FALSE(fs::exists(data_dir / ".auth.json.tmp-a1B2c3"));
    EXPECT_TRUE(fs::exists(data_dir / ".other.json.tmp-a1B2c3"));
}

} // namespace
