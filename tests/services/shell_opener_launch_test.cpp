#include "hostra/services/shell_opener.h"
#include "services/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace hostra {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// The desktop's real lookup: a stand-in browser registered through XDG as the default
// handler of https and mailto, in folders of the test's own. GLib reads the XDG
// variables once per process, so they are set before anything asks it, and this file
// keeps to its own executable.
class DefaultHandler : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        const auto root = s_dir->path();
        s_output = root / "opened.txt";
        const auto applications = root / "data" / "applications";
        std::filesystem::create_directories(applications);
        std::filesystem::create_directories(root / "config");
        std::filesystem::create_directories(root / "system");

        const auto browser = root / "stand-in-browser";
        std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << s_output.string() << "'\n";
        std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
        std::ofstream(applications / "tide-test-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Stand-in Browser\nNoDisplay=true\n"
            << "Exec=" << browser.string() << " %u\n"
            << "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n";
        std::ofstream(root / "config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=tide-test-browser.desktop\n"
            << "x-scheme-handler/mailto=tide-test-browser.desktop\n";

        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        // No system handlers and no desktop-specific defaults: only the stand-in.
        setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root / "system").c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");
    }

    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    static std::string wait_for_output(std::size_t lines)
    {
        std::string text;
        for (int i = 0; i < 100; ++i) {
            std::ifstream file(s_output);
            std::stringstream content;
            content << file.rdbuf();
            text = content.str();
            if (std::count(text.begin(), text.end(), '\n') >= std::ptrdiff_t(lines))
                break;
            std::this_thread::sleep_for(50ms);
        }
        return text;
    }

    static inline TempDir* s_dir = nullptr;
    static inline std::filesystem::path s_output;
};

TEST_F(DefaultHandler, OpensWebAndMailLinksWithTheDefaultHandler)
{
    ShellOpener opener;
    auto web = opener.open("https://example.com/auth/google?state=desktop");
    ASSERT_TRUE(web.ok()) << web.error();
    auto mail = opener.open("mailto:support@example.com");
    ASSERT_TRUE(mail.ok()) << mail.error();

    // Each link starts a handler process of its own, so the two may write in either order.
    std::string output = wait_for_output(2);
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    EXPECT_THAT(lines, ::testing::UnorderedElementsAre("https://example.com/auth/google?state=desktop",
                                                       "mailto:support@example.com"))
        << output;
}

TEST_F(DefaultHandler, SchemeWithoutAHandlerFails)
{
    ShellOpener opener;
    auto result = opener.open("tel:+123456");
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), ::testing::StartsWith("Cannot open the link: "));
}

} // namespace
} // namespace hostra
