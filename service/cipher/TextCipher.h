// Two light substitution ciphers that turn any UTF-16 text into a text made only of the
// characters of an alphabet, two characters (one base-N numeral) per input code unit.
//
// The transport cipher (TWSHelper) wraps every request to and reply from the course web
// service; its alphabet is fixed and its key travels as the first numeral. The settings
// cipher (TEncryptCipher, used by TEncrypt) takes alphabet and key as arguments and does
// not put the key into its output.
//
// Neither is a security measure; both are fixed wire and storage formats.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tamvik {

// The seconds part (0..59) of the current time. Tests replace it to fix the key.
using SecondSource = std::function<int()>;
void setSecondSource(SecondSource source);
void resetSecondSource();
int currentSecond();

// The process-wide linear congruential generator the transport cipher draws its key from.
class CipherRandom {
public:
    static void randomize(uint32_t seed);
    // An integer in 0 .. range-1.
    static int random(int range);
    static uint32_t seed();
};

// Digit routines on an alphabet of N characters: two-digit numerals in base N.
std::u16string intToAZ(std::u16string_view alphabet, int64_t value);
int azToInt(std::u16string_view alphabet, std::u16string_view text);

// The key the transport cipher uses at the given second of the minute.
int transportKeyForSecond(int second);

class TWSHelper {
public:
    static constexpr std::u16string_view kAlphabet =
        u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

    static std::u16string AZEncrypt(std::u16string_view text);
    static std::u16string AZDecrypt(std::u16string_view text);
    static std::u16string AZChar() { return std::u16string(kAlphabet); }
    static int CharLength() { return static_cast<int>(kAlphabet.size()); }
    static std::u16string IntToAZ(int64_t value) { return intToAZ(kAlphabet, value); }
    static int AZToInt(std::u16string_view text) { return azToInt(kAlphabet, text); }
};

// The settings cipher. Keeps the alphabet of the last Encrypt or Decrypt; the digit
// routines work on that stored alphabet.
class TEncryptCipher {
public:
    std::u16string Encrypt(std::u16string_view data, std::u16string_view alphabet, int64_t key);
    std::u16string Decrypt(std::u16string_view data, std::u16string_view alphabet, int64_t key);

    std::u16string AZChar() const { return FChar; }
    int CharLength() const { return static_cast<int>(FChar.size()); }
    std::u16string IntToAZ(int64_t value) const { return intToAZ(FChar, value); }
    int AZToInt(std::u16string_view text) const { return azToInt(FChar, text); }

protected:
    std::u16string FChar;
};

// Deciphers the numeral pairs that follow a key numeral (shared by both ciphers).
std::u16string decipherPairs(std::u16string_view text, int key, std::u16string_view alphabet);

// The same for ASCII text (a reply body as received), written into out, which holds
// pairCount(text.size()) code units. Large replies need no wide copy of their cipher text.
size_t pairCount(size_t textLength);
void decipherPairsInto(std::string_view asciiText, int key, std::u16string_view alphabet, char16_t* out);

// UTF-8 <-> UTF-16 helpers for callers outside Qt (the reference service).
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

} // namespace tamvik
