#include "DeploymentKeys.h"
#include "TextCipher.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

using namespace tamvik;

namespace {

// Fixes the second the transport cipher re-seeds from, and restores the clock afterwards.
class FixedSecond {
public:
    explicit FixedSecond(int s) { setSecondSource([s] { return s; }); }
    ~FixedSecond() { resetSecondSource(); }
};

std::u16string u(const char* s) { return utf8ToUtf16(s); }

} // namespace

TEST(DigitRoutines, IntToAZOnTheTransportAlphabet) {
    const struct {
        int64_t value;
        const char16_t* numeral;
    } cases[] = {
        {0, u"00"}, {1, u"01"}, {61, u"0z"}, {62, u"10"}, {3843, u"zz"},
        {3844, u"00"},  // wraps: only the two lowest digits survive
        {3845, u"01"}, {3844 * 5 + 63, u"11"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWSHelper::IntToAZ(c.value), c.numeral) << c.value;
}

TEST(DigitRoutines, AZToIntTrimsAndFlagsForeignCharacters) {
    const struct {
        const char16_t* text;
        int value;
    } cases[] = {
        {u" 5", 5},  {u"", 0},     {u"5!", -1},  {u"zz", 3843}, {u"\t0z\r\n", 61},
        {u"100", 3844}, {u"!5", -1}, {u"   ", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWSHelper::AZToInt(c.text), c.value) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
}

TEST(DigitRoutines, AlphabetWithoutLeadingZeroGetsAZeroCharacterBelowN) {
    // Values below N get the character "0" in front, whatever the alphabet.
    const std::u16string abc = u"ABC";
    EXPECT_EQ(intToAZ(abc, 1), u"0B");
    EXPECT_EQ(azToInt(abc, u"0B"), -1);  // "0" is not a digit of this alphabet
    EXPECT_EQ(intToAZ(abc, 4), u"BB");
    EXPECT_EQ(azToInt(abc, u"BB"), 4);
    // A longer numeral keeps its two lowest digits: the first is the alphabet's own zero.
    EXPECT_EQ(intToAZ(abc, 10), u"AB");  // 10 = "BAB" in base 3
    EXPECT_EQ(intToAZ(abc, 9), u"AA");
    EXPECT_EQ(intToAZ(abc, 12), u"BA");
    const std::u16string withZero = u"X0Y";
    EXPECT_EQ(intToAZ(withZero, 2), u"0Y");
    EXPECT_EQ(azToInt(withZero, u"0Y"), 5);  // reads back as another value
}

TEST(TransportCipher, KeyDependsOnlyOnTheSecond) {
    EXPECT_EQ(transportKeyForSecond(0), 0);
    EXPECT_EQ(transportKeyForSecond(1), 8);
    EXPECT_EQ(transportKeyForSecond(2), 16);
    std::set<int> keys;
    for (int s = 0; s < 60; ++s) {
        const int k = transportKeyForSecond(s);
        EXPECT_GE(k, 0);
        EXPECT_LE(k, 254);
        keys.insert(k);
    }
    EXPECT_EQ(keys.size(), 60u);
}

TEST(TransportCipher, EncryptsWithTheKeyOfTheCurrentSecond) {
    {
        FixedSecond at(1);
        EXPECT_EQ(TWSHelper::AZEncrypt(u"abc"), u"081h1i1j");
        // Two calls within one second use the same key.
        EXPECT_EQ(TWSHelper::AZEncrypt(u"hello"), TWSHelper::AZEncrypt(u"hello"));
    }
    {
        FixedSecond at(0);
        EXPECT_EQ(TWSHelper::AZEncrypt(u"a"), u"001Z");
        EXPECT_EQ(TWSHelper::AZEncrypt(u""), u"00");
    }
}

TEST(TransportCipher, DecryptsPairsAfterTheKey) {
    const struct {
        const char16_t* cipher;
        const char16_t* plain;
    } cases[] = {
        {u"081h1i1j", u"abc"},
        {u"081h1i1", u"ab"},  // a trailing odd character is ignored
        {u"08", u""},
        {u"081", u""},
        {u"", u""},
        {u"0", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWSHelper::AZDecrypt(c.cipher), c.plain);
}

TEST(TransportCipher, MalformedPairsAndKeysShiftAsDocumented) {
    // A pair outside the alphabet reads as -1, giving code unit (-1 - K) mod 65536.
    EXPECT_EQ(TWSHelper::AZDecrypt(u"08!!"), std::u16string(1, char16_t(0xFFFF - 8)));
    // A broken key numeral makes K = -1: every code unit comes back one higher.
    EXPECT_EQ(TWSHelper::AZDecrypt(u"!81h1i1j"), u"jkl");
}

TEST(TransportCipher, RoundTripsEveryCodeUnitBelowTheWrapPoint) {
    for (int second : {0, 17, 59}) {
        FixedSecond at(second);
        const int key = transportKeyForSecond(second);
        std::u16string text;
        for (int c = 0; c + key < 3844; c += 7)
            text.push_back(char16_t(c));
        EXPECT_EQ(TWSHelper::AZDecrypt(TWSHelper::AZEncrypt(text)), text) << second;
    }
}

TEST(TransportCipher, CodeUnitsAtTheWrapPointComeBackOffByNSquared) {
    FixedSecond at(1);  // key 8
    const std::u16string thai = u"\u0E01";  // 3585: 3585 + 8 < 3844, still exact
    EXPECT_EQ(TWSHelper::AZDecrypt(TWSHelper::AZEncrypt(thai)), thai);
    const std::u16string high = u"\u0F10";  // 3856 >= 3844: wraps
    EXPECT_EQ(TWSHelper::AZDecrypt(TWSHelper::AZEncrypt(high)), std::u16string(1, char16_t(3856 - 3844)));
}

TEST(SettingsCipher, EncryptHasNoKeyPrefixAndDecryptInverts) {
    TEncryptCipher c;
    EXPECT_EQ(c.Encrypt(u"abc", TWSHelper::kAlphabet, 8), u"1h1i1j");
    EXPECT_EQ(c.Decrypt(u"1h1i1j", TWSHelper::kAlphabet, 8), u"abc");
    EXPECT_EQ(c.Encrypt(u"", TWSHelper::kAlphabet, 8), u"");
    EXPECT_EQ(c.Decrypt(u"1h1i1", TWSHelper::kAlphabet, 8), u"ab");
}

TEST(SettingsCipher, KeyIsTakenModuloNSquared) {
    TEncryptCipher c;
    const std::u16string cipher = c.Encrypt(u"xyz", TWSHelper::kAlphabet, 8 + 3844);
    EXPECT_EQ(cipher, c.Encrypt(u"xyz", TWSHelper::kAlphabet, 8));
    EXPECT_EQ(c.Decrypt(cipher, TWSHelper::kAlphabet, 8 + 3844 * 3), u"xyz");
}

TEST(SettingsCipher, KeysOfNSquaredOrMoreOnAnAlphabetWithoutZero) {
    // The key numeral of such a key starts with the alphabet's zero digit, not "0".
    const std::u16string alphabet = u"QWERTYUIOPASDFGHJKLZXCVBNMqwertyuiopasdfghjklzxcvbnm0123456789";
    const int64_t key = 62 * 62 + 8;
    TEncryptCipher c;
    const std::u16string cipher = c.Encrypt(u"/api/signin", alphabet, key);
    EXPECT_EQ(c.Decrypt(cipher, alphabet, key), u"/api/signin");
    EXPECT_EQ(c.IntToAZ(key), u"QO");
    EXPECT_EQ(c.AZToInt(u"QO"), 8);
}

TEST(SettingsCipher, DigitRoutinesUseTheLastAlphabet) {
    TEncryptCipher c;
    c.Encrypt(u"a", u"ABCDEFGHIJ", 20);
    EXPECT_EQ(c.CharLength(), 10);
    EXPECT_EQ(c.AZChar(), u"ABCDEFGHIJ");
    EXPECT_EQ(c.IntToAZ(37), u"DH");
    EXPECT_EQ(c.AZToInt(u"DH"), 37);
    c.Decrypt(u"", TWSHelper::kAlphabet, 0);
    EXPECT_EQ(c.CharLength(), 62);
}

TEST(SettingsCipher, DeploymentAlphabetsAreDistinctAndKeepAsciiExact) {
    const struct {
        std::u16string alphabet;
        int key;
    } ciphers[] = {{keys::baseAlphabet(), keys::baseKey()}, {keys::signInAlphabet(), keys::signInKey()}};
    for (const auto& k : ciphers) {
        ASSERT_EQ(k.alphabet.size(), 54u);
        EXPECT_EQ(std::set<char16_t>(k.alphabet.begin(), k.alphabet.end()).size(), 54u);
        EXPECT_LT(k.key + 0xFF, 54 * 54);
        TEncryptCipher c;
        const std::u16string text = u("https://example.org/tamvik?x=1|p@ss w\u00f6rd");
        const std::u16string enc = c.Encrypt(text, k.alphabet, k.key);
        EXPECT_EQ(enc.size(), 2 * text.size());
        for (char16_t ch : enc)
            EXPECT_NE(k.alphabet.find(ch), std::u16string::npos);
        EXPECT_EQ(c.Decrypt(enc, k.alphabet, k.key), text);
    }
    EXPECT_NE(keys::baseAlphabet(), keys::signInAlphabet());
}

TEST(Utf, RoundTripsSurrogatePairs) {
    const std::string s = "a\xc3\xa9\xe0\xb8\x81\xf0\x9f\x98\x80";
    const std::u16string w = utf8ToUtf16(s);
    EXPECT_EQ(w, std::u16string(u"a\u00e9\u0e01\U0001F600"));
    EXPECT_EQ(utf16ToUtf8(w), s);
}

TEST(TransportCipher, ByteDecipherMatchesTheWideOne) {
    // Large replies are deciphered straight from their bytes: the result must not differ,
    // whatever the text holds (blanks, characters outside the alphabet, odd lengths).
    const std::string samples[] = {
        "081h1i1j", "081h1i1", "08", "", "0", "08 5!51h", "!81h1i1j", "0z0z0z0z0z0z0", "zzzz", "08\t1h\r\n",
    };
    for (const std::string& s : samples) {
        const std::u16string wide(s.begin(), s.end());
        const int key = TWSHelper::AZToInt(wide.substr(0, std::min<size_t>(2, wide.size())));
        std::u16string out(pairCount(s.size()), u'\0');
        decipherPairsInto(s, key, TWSHelper::kAlphabet, out.data());
        EXPECT_EQ(out, TWSHelper::AZDecrypt(wide)) << s;
    }
}

// Keys and alphabets at the edges of their ranges give defined results: these once
// overflowed signed integers (caught by the sanitizer build and the fuzz targets).
TEST(SettingsCipher, KeysAtTheEdgesOfTheRangeRoundTrip) {
    const std::u16string alphabet = keys::baseAlphabet();
    const int64_t square = int64_t(alphabet.size()) * int64_t(alphabet.size());
    for (int64_t key : {INT64_MAX, INT64_MAX - 5, INT64_MAX - 65535, INT64_MIN, INT64_MIN + 1, int64_t(-54 * 54)}) {
        TEncryptCipher c;
        const std::u16string text = u"/api/signin?x=\u00f6";
        const std::u16string enc = c.Encrypt(text, alphabet, key);
        // The same cipher text as the key reduced modulo N^2 (into its upper range, so
        // that no value is taken for a one-digit numeral).
        const int64_t reduced = (key % square + square) % square + square;
        EXPECT_EQ(enc, c.Encrypt(text, alphabet, reduced)) << key;
        EXPECT_EQ(c.Decrypt(enc, alphabet, key), text) << key;
    }
}

TEST(DigitRoutines, LongNumeralsAndHugeAlphabetsAreDefined) {
    // A numeral of any length keeps the low 32 bits of its value.
    EXPECT_EQ(TWSHelper::AZToInt(u"0000000000000000000005"), 5);
    for (size_t digits = 10; digits <= 40; ++digits)
        EXPECT_NE(TWSHelper::AZToInt(std::u16string(digits, u'z')), -1) << digits;

    // An alphabet of more than 46,340 units: a pair's value does not fit an int, and
    // the fast path for ASCII digits agrees with the general rule.
    std::u16string big;
    for (char16_t c = 0x0100; big.size() < 50000; ++c)
        big.push_back(c);
    big += u"AB";
    const uint64_t a = 50000, b = 50001;
    const char16_t expected = char16_t((uint32_t(b * 50002 + a) - 7u) & 0xFFFFu);
    EXPECT_EQ(decipherPairs(u"..BA", 7, big), std::u16string(1, expected));
    std::u16string wide(2, u'.');
    wide += big[size_t(b)];
    wide += big[size_t(a)];
    EXPECT_EQ(decipherPairs(wide, 7, big), std::u16string(1, expected));
    char16_t out[1];
    decipherPairsInto("..BA", 7, big, out);
    EXPECT_EQ(out[0], expected);

    // Any key, including the most negative.
    EXPECT_EQ(decipherPairs(u"..01", INT_MIN, TWSHelper::kAlphabet), std::u16string(1, char16_t(1)));
    EXPECT_EQ(decipherPairs(u"..01", INT_MAX, TWSHelper::kAlphabet), std::u16string(1, char16_t(2)));
}
