/*
 * Checks how shortcut text is parsed into a set of modifiers and one key, and how the result is
 * written back and identified. Two tables feed parameterised tests: one of accepted spellings with
 * their parsed form, one of refused texts with the reason given. A last test compares ids, which
 * must agree for two spellings of one combination and differ between combinations.
 */
#include "hostra/services/accelerator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace hostra {
namespace {

// One accepted text with the three things expected of it: the modifiers as a bit mask, the key
// under its normalised name, and the text written back.
struct ValidCase {
    const char* name;
    const char* text;
    unsigned modifiers;
    const char* key;
    const char* canonical;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const ValidCase& c, std::ostream* os) { *os << c.name; }

// The enumerators are converted to plain numbers so that cases can combine them with `|` into one
// mask.
constexpr unsigned k_ctrl = unsigned(ModifierKey::Control);
constexpr unsigned k_alt = unsigned(ModifierKey::Alt);
constexpr unsigned k_shift = unsigned(ModifierKey::Shift);
constexpr unsigned k_super = unsigned(ModifierKey::Super);

class ValidAccelerator : public ::testing::TestWithParam<ValidCase> { };

TEST_P(ValidAccelerator, Parses)
{
    const auto& c = GetParam();
    auto accelerator = parse_accelerator(c.text);
    // Has to stop the test on failure, since the lines below read the parsed value.
    ASSERT_TRUE(accelerator.ok()) << accelerator.error();
    EXPECT_EQ(accelerator->modifiers, c.modifiers);
    EXPECT_EQ(accelerator->key, c.key);
    EXPECT_EQ(accelerator->canonical_text(), c.canonical);
}

// Writing back uses one modifier order whatever the input had: "Super+Alt+V" becomes
// "Alt+Super+V". In " control + ALT + KeyV " the blanks and letter case are dropped, "control"
// becomes Ctrl and "KeyV" becomes V, giving "Ctrl+Alt+V". A key alone is accepted with a mask of
// 0. The case names become part of the test names, so they must be unique and hold only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidAccelerator,
    ::testing::Values(ValidCase {"SuperAltV", "Super+Alt+V", k_super | k_alt, "V", "Alt+Super+V"},
                      ValidCase {"CtrlShiftV", "Ctrl+Shift+V", k_ctrl | k_shift, "V", "Ctrl+Shift+V"},
                      ValidCase {"CtrlAltV", "Ctrl+Alt+V", k_ctrl | k_alt, "V", "Ctrl+Alt+V"},
                      ValidCase {"CtrlBacktick", "Ctrl+`", k_ctrl, "`", "Ctrl+`"},
                      ValidCase {"OtherSpellings", " control + ALT + KeyV ", k_ctrl | k_alt, "V", "Ctrl+Alt+V"},
                      ValidCase {"BackquoteByName", "Ctrl+Backquote", k_ctrl, "`", "Ctrl+`"},
                      ValidCase {"CommandOrControl", "CmdOrCtrl+Shift+F5", k_ctrl | k_shift, "F5", "Ctrl+Shift+F5"},
                      ValidCase {"MetaAndNamedKey", "Meta+Space", k_super, "Space", "Super+Space"},
                      ValidCase {"OptionAndDigit", "Option+Digit1", k_alt, "1", "Alt+1"},
                      ValidCase {"LowerCaseLetter", "shift+v", k_shift, "V", "Shift+V"},
                      ValidCase {"KeyAlone", "F24", 0, "F24", "F24"},
                      ValidCase {"Punctuation", "Ctrl+/", k_ctrl, "/", "Ctrl+/"}),
    [](const auto& info) { return info.param.name; });

struct InvalidCase {
    const char* name;
    const char* text;
    // Only the tail of the message; the test puts the quoted input in front of it.
    const char* reason;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const InvalidCase& c, std::ostream* os) { *os << c.name; }

class InvalidAccelerator : public ::testing::TestWithParam<InvalidCase> { };

TEST_P(InvalidAccelerator, IsRefusedWithItsReason)
{
    const auto& c = GetParam();
    auto accelerator = parse_accelerator(c.text);
    ASSERT_FALSE(accelerator.ok());
    // The message quotes the text exactly as it was given, not in a normalised spelling.
    EXPECT_EQ(accelerator.error(), std::string("Invalid shortcut \"") + c.text + "\": " + c.reason);
}

// The last word must be the key and those before it modifiers, so "V+Ctrl" is blamed on V.
// "Ctrl++V" splits into "Ctrl", an empty word and "V", and the empty one is reported. A repeat is
// found by meaning, not by spelling: "Control" repeats "Ctrl". F25 lies one past the highest
// function key accepted above.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidAccelerator,
    ::testing::Values(InvalidCase {"Empty", "", "the key is missing"},
                      InvalidCase {"TrailingPlus", "Ctrl+", "the key is missing"},
                      InvalidCase {"OnlyModifiers", "Ctrl+Shift", "\"Shift\" is a modifier; the last word must be a key"},
                      InvalidCase {"RepeatedModifier", "Ctrl+Control+V", "\"Control\" is given twice"},
                      InvalidCase {"KeyBeforeModifier", "V+Ctrl", "\"V\" is not a modifier (Ctrl, Alt, Shift or Super)"},
                      InvalidCase {"DoublePlus", "Ctrl++V", "a modifier is missing before a \"+\""},
                      InvalidCase {"UnknownKey", "Ctrl+Foo", "unknown key \"Foo\""},
                      InvalidCase {"FunctionKeyOutOfRange", "Ctrl+F25", "unknown key \"F25\""},
                      InvalidCase {"NonAsciiKey", "Ctrl+é", "unknown key \"é\""}),
    [](const auto& info) { return info.param.name; });

// Equal ids let a combination be recognised however it was typed; the two unequal pairs change one
// modifier and one key.
TEST(AcceleratorId, SameForEverySpellingOfACombinationOnly)
{
    const auto id = [](const char* text) { return parse_accelerator(text).value().id(); };
    EXPECT_EQ(id("Ctrl+Alt+V"), id("alt+control+KeyV"));
    EXPECT_NE(id("Ctrl+Alt+V"), id("Ctrl+Shift+V"));
    EXPECT_NE(id("Ctrl+Alt+V"), id("Ctrl+Alt+B"));
}

} // namespace
} // namespace hostra
