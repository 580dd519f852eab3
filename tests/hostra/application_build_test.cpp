/*
 * Checks the order in which hostra::build_application runs its steps and what it reports when one
 * of them fails. RecordedBuild supplies callbacks that append their names to one list, so after a
 * build the list shows which steps ran and in what order. One test compares that list with and
 * without a tray icon step; the other makes one fallible step fail at a time and expects the list
 * to end there.
 */
#include "hostra/application_build.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Records each step as it runs; the step named in `failing` fails with "<step> broke".
struct RecordedBuild {
    std::vector<std::string> taken;
    std::string failing;

    std::function<hostra::Result<void>()> step(std::string name)
    {
        // The callback keeps a pointer to this object, so the RecordedBuild must outlive the steps
        // made from it. It reads failing when it runs, not when it is made.
        return [this, name]() -> hostra::Result<void> {
            taken.push_back(name);
            // The name is already recorded here, so a failing step is still the last entry in
            // taken.
            if (name == failing)
                return hostra::make_error(name + " broke");
            return {};
        };
    }

    hostra::BuildSteps steps(bool with_tray_icon = true)
    {
        hostra::BuildSteps steps;
        steps.start_window_runtime = step("window runtime");
        // This step returns nothing and so cannot fail, which is why the failure cases have no row
        // for it.
        steps.register_builtin_plugins = [this] { taken.push_back("built-in plugins"); };
        if (with_tray_icon)
            steps.create_manifest_tray_icon = step("tray icon");
        steps.initialize_plugins = step("plugins");
        return steps;
    }
};

TEST(ApplicationBuildTest, TheToolkitComesFirstAndTheManifestsTrayIconBeforeThePlugins)
{
    RecordedBuild build;
    ASSERT_TRUE(hostra::build_application(build.steps()).ok());
    EXPECT_THAT(build.taken, ElementsAre("window runtime", "built-in plugins", "tray icon", "plugins"));

    RecordedBuild without_tray;
    ASSERT_TRUE(hostra::build_application(without_tray.steps(false)).ok());
    EXPECT_THAT(without_tray.taken, ElementsAre("window runtime", "built-in plugins", "plugins"));
}

TEST(ApplicationBuildTest, TheFirstFailureEndsTheBuildWithTheFatalText)
{
    struct Case {
        const char* failing;
        std::vector<std::string> taken;
    };
    const Case cases[] = {
        {"window runtime", {"window runtime"}},
        {"tray icon", {"window runtime", "built-in plugins", "tray icon"}},
        {"plugins", {"window runtime", "built-in plugins", "tray icon", "plugins"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        RecordedBuild build;
        build.failing = c.failing;
        auto outcome = hostra::build_application(build.steps());
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), std::string("error while running hostra application: ") + c.failing + " broke");
        EXPECT_THAT(build.taken, ElementsAreArray(c.taken));
    }
}

} // namespace
