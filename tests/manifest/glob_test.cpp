/*
 * Runs glob_matches over a table of patterns and texts. A pattern has to cover the entire text,
 * letter case counts, and star, question mark and bracket sets act as wildcards.
 */
#include "hostra/permissions/glob.h"

#include <gtest/gtest.h>

namespace hostra {
namespace {

TEST(Glob, MatchesWholeLabels)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    // A star may match nothing and may have to run past an early candidate: a*c on abcbc succeeds
    // only at the second c. A closing bracket directly after the opening one is a member of the
    // set, a trailing hyphen is literal, and an opening bracket that is never closed stands for
    // itself.
    const Case cases[] = {
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "mai", false},
        {"main", "Main", false},
        {"main", "", false},
        {"*", "", true},
        {"*", "anything", true},
        {"dialog-*", "dialog-", true},
        {"dialog-*", "dialog-login", true},
        {"dialog-*", "xdialog-login", false},
        {"*-view", "settings-view", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"a*c", "abcbc", true},
        {"m?in", "main", true},
        {"m?in", "min", false},
        {"win[0-9]", "win7", true},
        {"win[0-9]", "winx", false},
        {"win[!0-9]", "winx", true},
        {"win[!0-9]", "win7", false},
        {"[ab]x", "bx", true},
        {"[]]", "]", true},
        {"[a-]", "-", true},
        {"[main", "[main", true},
        {"[main", "main", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glob_matches(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
}

} // namespace
} // namespace hostra
