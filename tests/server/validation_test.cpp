/*
 * Pins down the accept and reject boundaries of the validation functions for identifiers, display
 * names, player values and title data. IsValidTitleId answers true for good input, but the Check
 * functions work the other way round: a result that tests false means accepted, and one that tests
 * true carries the error, so EXPECT_FALSE marks a pass. Most tests run tables of inputs against a
 * default-constructed Limits, so changing those defaults can move the boundaries tested here.
 */
#include "lib/validation.h"
#include "platform/backend/protocol.h"

#include <gtest/gtest.h>

namespace cagebreak::server {
namespace {

TEST(Validation, TitleIdentifiers) {
    // The longest entry has 64 characters and the longest rejected one below has 65, which fixes
    // the upper bound.
    for (const char* ok :
         {"default", "a", "Title_2-b", "0123456789012345678901234567890123456789012345678901234567890123"}) {
        EXPECT_TRUE(IsValidTitleId(ok)) << ok;
    }
    for (const char* bad : {"", "has space", "dot.ted", "slash/", "é",
                            "01234567890123456789012345678901234567890123456789012345678901234"}) {
        EXPECT_FALSE(IsValidTitleId(bad)) << bad;
    }
}

TEST(Validation, CustomIdentifiers) {
    Limits limits;
    const std::string uuid = "3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b";
    for (const std::string& ok : {std::string(protocol::kDevelopmentCustomId), uuid, std::string("dev:box.1_a")}) {
        EXPECT_FALSE(CheckCustomId(ok, limits)) << ok;
    }
    // The first two entries use only letters, so length alone must reject them: 4 characters is
    // too short and 129 too long.
    for (const std::string& bad : {std::string("abcd"), std::string(129, 'a'), std::string("with space"),
                                   std::string("semi;colon"), std::string("quote\"d")}) {
        EXPECT_TRUE(CheckCustomId(bad, limits)) << bad;
    }
}

TEST(Validation, DisplayNames) {
    Limits limits;
    // Lengths here run from 3 to 25 characters; the rejected list starts with 2 and 26 to pin both
    // ends.
    for (const char* ok : {"Bob", "Zoë Smith", "名前です", "x_y-z.1", "1234567890123456789012345"}) {
        EXPECT_FALSE(CheckDisplayName(ok, limits)) << ok;
    }
    // The last two entries are malformed UTF-8: a lead byte without a continuation byte, and an
    // encoded surrogate. The first of them is split into two literals because a hex escape takes
    // in every hex digit that follows, so "bad" would otherwise become part of \x28.
    const std::string bad[] = {"ab",
                               "12345678901234567890123456",
                               "tab\there",
                               "del\x7f",
                               "<script>",
                               " lead",
                               "trail ",
                               "zero\u200bwidth",
                               "bidi\u202e",
                               "\xc3\x28"
                               "bad",
                               "\xed\xa0\x80"
                               "sur"};
    for (const auto& name : bad) {
        auto why = CheckDisplayName(name, limits);
        // ASSERT rather than EXPECT, because the next line dereferences the result.
        ASSERT_TRUE(why) << name;
        EXPECT_EQ(why->code, protocol::code::kInvalidDisplayName);
    }
    // Length counts characters, not bytes: three two-byte letters pass.
    EXPECT_FALSE(CheckDisplayName("ééé", limits));
}

TEST(Validation, FoldingIgnoresLetterCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Beyond plain case pairs, final sigma must fold like the ordinary one, the titlecase digraph
    // like its lowercase form, and a figure space like a normal space. Spaces still count, so "ab
    // c" and "abc" stay distinct.
    const Case cases[] = {
        {"Alice", "aLICE", true}, {"ÉMILE", "émile", true}, {"ŁUKASZ", "łukasz", true}, {"ΣΟΦΙΑ", "σοφια", true},
        {"ИВАН", "иван", true},   {"Ÿves", "ÿves", true},   {"Bob", "Rob", false},      {"a_b", "a-b", false},
        {"Άρης", "άρης", true},   {"ΣΟΦΟΣ", "σοφος", true}, {"Ѣра", "ѣра", true},       {"Aa Bb", "aa\u2007bb", true},
        {"ab c", "abc", false},   {"ǅemal", "ǆemal", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FoldDisplayName(c.a) == FoldDisplayName(c.b), c.same) << c.a << " / " << c.b;
    }
}

TEST(Validation, ProfileSchema) {
    Limits limits;
    struct Case {
        const char* key;
        std::string value;
        bool ok;
    };
    // Builds 64 dash-separated entries, one "3" and 63 zeros. The table accepts this list and
    // rejects it with one more "-0".
    std::string hero64 = "3";
    for (int i = 1; i < 64; ++i) {
        hero64 += "-0";
    }
    // Numbers must be canonical decimals: no sign, leading zero or trailing space. Each heroes
    // entry is a single digit from 0 to 3, so "0-4" and "10-2" both fail.
    const Case cases[] = {
        {"coin", "0", true},
        {"coin", "2147483647", true},
        {"coin", "2147483648", false},
        {"coin", "-1", false},
        {"coin", "01", false},
        {"coin", "+1", false},
        {"coin", "", false},
        {"coin", "1 ", false},
        {"diamond", "1000", true},
        {"character_use", "24", true},
        {"matchs", "99999999999", false},
        {"day_last", "366", true},
        {"day_last", "0", true},
        {"day_last", "367", false},
        {"day_last", "1000", false},
        {"remove_ads", "0", true},
        {"remove_ads", "1", true},
        {"remove_ads", "", false},
        {"remove_ads", "true", false},
        {"heroes", "0", true},
        {"heroes", "1-2-3", true},
        {"heroes", "3-3-3", true},
        {"heroes", "0-4", false},
        {"heroes", "9", false},
        {"heroes", hero64, true},
        {"heroes", hero64 + "-0", false},
        {"heroes", "", false},
        {"heroes", "-1", false},
        {"heroes", "1-", false},
        {"heroes", "1--2", false},
        {"heroes", "10-2", false},
        {"heroes", "a-b", false},
        {"unknown", "1", false},
    };
    for (const auto& c : cases) {
        // The negation turns "no error" into true so that it compares directly with ok.
        EXPECT_EQ(!CheckPlayerValue(PlayerSchema::Profile, c.key, c.value, limits), c.ok) << c.key << "=" << c.value;
    }
    // The Open schema takes a key that Profile does not list, yet the value must still be valid
    // UTF-8 without NUL bytes.
    EXPECT_FALSE(CheckPlayerValue(PlayerSchema::Open, "anything.goes", "text", limits));
    EXPECT_TRUE(CheckPlayerValue(PlayerSchema::Open, "anything", "\xff", limits));
    EXPECT_TRUE(CheckPlayerValue(PlayerSchema::Open, "anything", std::string("a\0b", 3), limits));
}

TEST(Validation, TitleDataHoldsOnlyText) {
    Limits limits;
    EXPECT_FALSE(CheckTitleData({{"motd", "Hello, Zoë"}}, limits));
    // The explicit length keeps the embedded NUL; without it the string would end after "a" and be
    // valid text.
    for (const std::string& bad : {std::string("a\0b", 3), std::string("\xc3\x28")}) {
        auto why = CheckTitleData({{"motd", bad}}, limits);
        ASSERT_TRUE(why);
        EXPECT_EQ(why->code, protocol::code::kInvalidValue);
    }
}

} // namespace
} // namespace cagebreak::server
