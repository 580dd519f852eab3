/*
 * Runs the store plugin's commands against a settings file in a temporary folder and compares the
 * answers with what is in memory and on disk. The fixture loads "settings.json" once and keeps its
 * rid, which later commands pass to name the store. Plugin and test share one registry, so a store
 * opened natively can be compared with the one the page sees. The rids live in the fake
 * application's resource table, where another plugin can close them.
 */
#include "hostra/plugins/resources_plugin.h"
#include "hostra/plugins/store_plugin.h"
#include "plugins/plugin_call.h"
#include "services/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace {

using hostra::Json;

class StorePluginTest : public ::testing::Test {
protected:
    // A refusal is recorded as a failure and gives null. Tests that expect a refusal therefore use
    // `call` directly.
    Json ok(std::string_view command, const Json& args)
    {
        auto outcome = call(command, args);
        EXPECT_TRUE(outcome.ok()) << command << ": " << (outcome.ok() ? "" : outcome.error());
        return outcome.ok() ? *outcome : Json();
    }
    // Takes the arguments by value, since the rid is added to them before the call.
    Json on_store(std::string_view command, Json args = Json::object())
    {
        args["rid"] = rid;
        return ok(command, args);
    }
    // Parsing with exceptions turned off gives a discarded value for a file that is absent or
    // holds no valid JSON, so "not yet written" can be tested without a throw.
    Json file_contents() const
    {
        std::ifstream file(folder.path() / "settings.json");
        return Json::parse(file, nullptr, false);
    }

    // The order of these members matters: the application needs the folder's path, the plugin the
    // registry, the caller both plugin and application, and the first "load" needs them all.
    hostra::testing::TempDir folder;
    tide::testing::FakeApp app {folder.path()};
    hostra::KvStoreRegistry registry;
    hostra::StorePlugin plugin {registry};
    hostra::testing::PluginCaller call {plugin, app};
    Json rid = ok("load", {{"path", "settings.json"}});
};

TEST_F(StorePluginTest, KeysLiveInMemoryUntilSavedToTheFile)
{
    on_store("set", {{"key", "theme"}, {"value", "dark"}});
    on_store("set", {{"key", "volume"}, {"value", {{"level", 3}}}});

    EXPECT_EQ(on_store("get", {{"key", "theme"}}), Json::array({"dark", true}));
    // The second element says whether the key exists, which tells a missing key from one whose
    // stored value is null.
    EXPECT_EQ(on_store("get", {{"key", "missing"}}), Json::array({nullptr, false}));
    EXPECT_EQ(on_store("has", {{"key", "volume"}}), Json(true));
    EXPECT_EQ(on_store("keys"), Json::array({"theme", "volume"}));
    EXPECT_EQ(on_store("values"), Json::array({"dark", {{"level", 3}}}));
    EXPECT_EQ(on_store("entries"), Json::array({Json::array({"theme", "dark"}), Json::array({"volume", {{"level", 3}}})}));
    EXPECT_EQ(on_store("length"), Json(2));
    EXPECT_TRUE(file_contents().is_discarded()) << "nothing is written before save";

    on_store("save");
    EXPECT_EQ(file_contents(), (Json {{"theme", "dark"}, {"volume", {{"level", 3}}}}));

    EXPECT_EQ(on_store("delete", {{"key", "theme"}}), Json(true));
    // The answer says whether there was something to remove, so repeating the delete gives false
    // and is no error.
    EXPECT_EQ(on_store("delete", {{"key", "theme"}}), Json(false));
    // The deletion was not saved, so reading the file again brings "theme" back.
    on_store("reload");
    EXPECT_EQ(on_store("keys"), Json::array({"theme", "volume"})) << "reload forgets what was not saved";

    on_store("clear");
    EXPECT_EQ(on_store("length"), Json(0));
    on_store("set", {{"key", "a"}, {"value", 1}});
    // The fixture's "load" passes a path and no defaults, and resetting such a store leaves it
    // empty.
    on_store("reset");
    EXPECT_EQ(on_store("length"), Json(0));
}

TEST_F(StorePluginTest, OneFileIsOneStoreForThePageAndTheProgram)
{
    EXPECT_EQ(ok("load", {{"path", "settings.json"}}), rid);
    EXPECT_EQ(ok("get_store", {{"path", "settings.json"}}), rid);
    // Asking for a store does not open it: a file that was not loaded gives null, where "load"
    // would give a rid.
    EXPECT_EQ(ok("get_store", {{"path", "other.json"}}), Json(nullptr));

    auto native = registry.open(app, "settings.json");
    ASSERT_TRUE(native.ok());
    (*native)->set("from-native", true);
    // The native change shows at once, with no save or reload between, because both sides hold the
    // same store.
    EXPECT_EQ(on_store("get", {{"key", "from-native"}}), Json::array({true, true}));
}

TEST_F(StorePluginTest, AClosedOrForgottenStoreIsNoLongerThePages)
{
    // A different plugin on the same application: closing works across plugins because the
    // resource table belongs to the application.
    hostra::ResourcesPlugin resources;
    hostra::testing::PluginCaller close {resources, app};
    ASSERT_TRUE(close("close", {{"rid", rid}}).ok());
    EXPECT_EQ(call("keys", {{"rid", rid}}).error(), fmt::format("resource id {} is invalid", rid.get<int>()));
    EXPECT_EQ(ok("get_store", {{"path", "settings.json"}}), Json(nullptr));
    EXPECT_EQ(close("close", {{"rid", rid}}).error(), fmt::format("resource id {} is invalid", rid.get<int>()));

    Json again = ok("load", {{"path", "settings.json"}});
    EXPECT_NE(again, rid) << "ids are not reused";
    // Plays a page reset by hand: the plugin is told, then the resource table is emptied.
    // Afterwards the path must not lead to the old rid.
    plugin.on_page_reset();
    app.resource_table.clear();
    EXPECT_EQ(ok("get_store", {{"path", "settings.json"}}), Json(nullptr));
}

TEST_F(StorePluginTest, BadArgumentsAreRefusedWithTheirReason)
{
    struct Case {
        const char* command;
        Json args;
        const char* error;
    };
    // A rid of -1 is refused for its form, while 999 is well formed but names nothing. The cases
    // with the fixture's live rid get past that check, so they reach the complaint about the
    // value, the key or the command. A key of the wrong type counts as missing.
    const Case cases[] = {
        {"load", Json::object(), "missing path"},
        {"load", {{"path", "../auth.json"}}, "invalid store file name `../auth.json`: a plain file name is required"},
        {"get", {{"key", "theme"}}, "missing rid"},
        {"get", {{"rid", -1}, {"key", "theme"}}, "rid must be a resource id"},
        {"get", {{"rid", 999}, {"key", "theme"}}, "resource id 999 is invalid"},
        {"set", {{"rid", rid}, {"key", "theme"}}, "missing value"},
        {"has", {{"rid", rid}, {"key", 5}}, "missing key"},
        {"compact", {{"rid", rid}}, "Command plugin:store|compact not found"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.command, c.args).error(), c.error) << c.command << " " << c.args;
}

} // namespace
