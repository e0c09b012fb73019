/*
 * Checks the hashing, token and comparison helpers against fixed answers and edge cases. Digests
 * come back as raw bytes and go through ToHex before they are compared, so the hash tests cover
 * the hex encoding as well. Tokens are random, so their test looks at length and repeats instead
 * of values. The tests share no state and can run in any order.
 */
#include "lib/crypto.h"

#include <gtest/gtest.h>

#include <set>

namespace cagebreak::server {
namespace {

TEST(Crypto, Sha256MatchesPublishedVectors) {
    struct Case {
        std::string input, hex;
    };
    // Padding adds one byte and an eight-byte length: 55 + 9 = 64 still fits one block, 56 spills
    // into a second, and 64 needs a whole block of padding. A million bytes is exactly 15,625
    // blocks.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // 55, 56 and 64 bytes cross the padding boundaries.
        {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToHex(Sha256(c.input)), c.hex) << c.input.size();
    }
}

TEST(Crypto, HmacSha256MatchesRfc4231) {
    EXPECT_EQ(ToHex(HmacSha256(std::string(20, '\x0b'), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(ToHex(HmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // A key longer than the block is hashed first (RFC 4231 case 6).
    EXPECT_EQ(ToHex(HmacSha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(Crypto, TokensAreLongRandomAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string t = RandomToken(32);
        // Each random byte is written as two hex digits, so 32 bytes give 64 characters.
        ASSERT_EQ(t.size(), 64u);
        // The second member of insert's result is false when the token was already in the set.
        EXPECT_TRUE(seen.insert(t).second);
    }
    EXPECT_TRUE(RandomToken(100).empty()) << "more than the buffer holds is refused, not truncated";
}

TEST(Crypto, ConstantTimeEqualsComparesWholeStrings) {
    // The differences sit in the last character, in the length after a shared start, and against
    // an empty string. A comparison that stopped at the shorter length would accept the last two.
    EXPECT_TRUE(ConstantTimeEquals("admin-key", "admin-key"));
    EXPECT_FALSE(ConstantTimeEquals("admin-key", "admin-kex"));
    EXPECT_FALSE(ConstantTimeEquals("admin-key", "admin-key2"));
    EXPECT_FALSE(ConstantTimeEquals("", "x"));
}

} // namespace
} // namespace cagebreak::server
