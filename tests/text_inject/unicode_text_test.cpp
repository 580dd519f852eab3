/*
 * Pins down the text conversions with literal inputs: UTF-8 to code points and back, blank
 * detection, and UTF-16 units. Decoding is checked first against fixed results, and the round trip
 * then relies on it to check encoding.
 */
#include "text_inject/unicode_text.h"

#include <gtest/gtest.h>

namespace tide::text_inject {
namespace {

TEST(DecodeUtf8, GivesScalarValuesAndOneReplacementPerIllFormedSequence)
{
    // A truncated but valid prefix such as E4 B8 yields one U+FFFD. ED cannot be followed by A0,
    // so ED A0 80 yields one per byte. Splitting "\xff" "b" stops the hex escape from swallowing
    // the b.
    const std::pair<std::string, std::u32string> cases[] = {
        {"", U""},
        {"h\u00e9\u4e16\U0001F600", U"h\u00e9\u4e16\U0001F600"},
        {"a\xff" "b", U"a\uFFFDb"},
        {"\xc3", U"\uFFFD"},                     // cut short at the end
        {"\xe4\xb8" "a", U"\uFFFDa"},            // cut short before an ASCII byte
        {"\xc0\xaf", U"\uFFFD\uFFFD"},            // overlong
        {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
    };
    for (const auto& [bytes, characters] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(decode_utf8(bytes), characters);
    }
}

TEST(EncodeUtf8, RoundTripsEveryRange)
{
    // Includes both edges of the three-byte and four-byte ranges.
    std::u32string characters = U"A\u00ff\u0800\uffff\U00010000\U0010FFFF";
    EXPECT_EQ(decode_utf8(encode_utf8(characters)), characters);
    EXPECT_EQ(encode_utf8(U'\u00e9'), "\xc3\xa9");
}

TEST(IsBlank, FollowsUnicodeWhiteSpace)
{
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\n\v\f\r\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000"));
    // Zero-width space and the byte-order mark are not white space.
    EXPECT_FALSE(is_blank("\u200b"));
    EXPECT_FALSE(is_blank("\ufeff"));
    EXPECT_FALSE(is_blank("  x  "));
}

TEST(Utf16Units, SplitsCharactersAboveTheBmpIntoASurrogatePair)
{
    auto bmp = utf16_units(U'\u00e9');
    EXPECT_EQ(bmp.count, 1u);
    EXPECT_EQ(bmp.units[0], 0x00E9);

    auto astral = utf16_units(U'\U0001F600');
    // Stops here on a wrong count, before units[1] is read.
    ASSERT_EQ(astral.count, 2u);
    // 0x1F600 - 0x10000 = 0xF600; its upper ten bits, 0x3D, are added to 0xD800, its lower ten,
    // 0x200, to 0xDC00.
    EXPECT_EQ(astral.units[0], 0xD83D);
    EXPECT_EQ(astral.units[1], 0xDE00);
    EXPECT_EQ(combine_surrogates(0xD83D, 0xDE00), U'\U0001F600');
}

} // namespace
} // namespace tide::text_inject
