#include "TextCipher.h"

#include <array>
#include <cmath>
#include <ctime>

namespace tamvik {

namespace {

SecondSource& secondSourceSlot() {
    static SecondSource source;
    return source;
}

int systemSecond() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_sec % 60;
}

uint32_t g_seed = 0;

bool isTrimmed(char16_t c) { return c <= u' '; }

} // namespace

void setSecondSource(SecondSource source) { secondSourceSlot() = std::move(source); }
void resetSecondSource() { secondSourceSlot() = nullptr; }

int currentSecond() {
    const auto& source = secondSourceSlot();
    return source ? source() : systemSecond();
}

void CipherRandom::randomize(uint32_t seed) { g_seed = seed; }

int CipherRandom::random(int range) {
    g_seed = g_seed * 134775813u + 1u;
    return static_cast<int>((static_cast<uint64_t>(g_seed) * static_cast<uint64_t>(range)) >> 32);
}

uint32_t CipherRandom::seed() { return g_seed; }

int transportKeyForSecond(int second) {
    uint32_t seed = static_cast<uint32_t>(second);
    seed = seed * 134775813u + 1u;
    return static_cast<int>((static_cast<uint64_t>(seed) * 255u) >> 32);
}

std::u16string intToAZ(std::u16string_view alphabet, int64_t value) {
    const int64_t n = static_cast<int64_t>(alphabet.size());
    if (n == 0)
        return u"00";
    // Only the two lowest digits survive, so reduce first; this also keeps a negative
    // value (which no caller produces) inside the alphabet instead of indexing before it.
    const int64_t square = n * n;
    int64_t v = value % square;
    if (v < 0)
        v += square;
    const int64_t high = v / n;
    // A value written with one digit gets the character "0" in front, whatever the
    // alphabet; a longer numeral keeps its two lowest digits, whose first may be the
    // alphabet's zero digit.
    const bool oneDigit = value >= 0 && value < n;
    const char16_t first = oneDigit ? u'0' : alphabet[static_cast<size_t>(high)];
    return std::u16string{first, alphabet[static_cast<size_t>(v % n)]};
}

int azToInt(std::u16string_view alphabet, std::u16string_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isTrimmed(text[first]))
        ++first;
    while (last > first && isTrimmed(text[last - 1]))
        --last;
    const std::u16string_view t = text.substr(first, last - first);
    const float n = static_cast<float>(alphabet.size());
    // Only the low 32 bits of the value are returned, so the sum may wrap: unsigned
    // arithmetic keeps numerals of any length defined and gives those low bits exactly.
    uint64_t result = 0;
    for (size_t i = t.size(); i-- > 0;) {
        const size_t pos = alphabet.find(t[i]);
        if (pos == std::u16string_view::npos)
            return -1;
        const float k = static_cast<float>(t.size() - 1 - i);
        const float power = std::pow(n, k);
        const uint64_t weight = power < 9.0e18f ? static_cast<uint64_t>(power) : uint64_t(INT64_MAX / 4096);
        result += static_cast<uint64_t>(pos) * weight;
    }
    return static_cast<int>(static_cast<uint32_t>(result));
}

namespace {

// Digit values of the ASCII characters of an alphabet (first occurrence), -1 elsewhere.
struct DigitTable {
    explicit DigitTable(std::u16string_view alphabet) : base(alphabet.size()) {
        value.fill(-1);
        for (size_t i = alphabet.size(); i-- > 0;)
            if (alphabet[i] < 128)
                value[alphabet[i]] = static_cast<int64_t>(i);
    }
    // The value of the pair hi lo, as azToInt gives it (its low 32 bits), or -1 when
    // either is not a printable ASCII digit of the alphabet.
    int64_t pair(unsigned hi, unsigned lo) const {
        if (hi <= ' ' || hi >= 128 || lo <= ' ' || lo >= 128 || value[hi] < 0 || value[lo] < 0)
            return -1;
        return static_cast<uint32_t>(static_cast<uint64_t>(value[hi]) * base + static_cast<uint64_t>(value[lo]));
    }
    std::array<int64_t, 128> value{};
    uint64_t base;
};

// A deciphered code unit: the numeral's value less the key, modulo 2^16 (computed
// without signed overflow for any value and key).
char16_t unshift(int64_t value, int key) {
    return static_cast<char16_t>((static_cast<uint32_t>(value) - static_cast<uint32_t>(key)) & 0xFFFFu);
}

} // namespace

std::u16string decipherPairs(std::u16string_view text, int key, std::u16string_view alphabet) {
    std::u16string out;
    const int64_t n = static_cast<int64_t>(text.size());
    const int64_t m = (n - 2) / 2;
    if (m <= 0)
        return out;
    out.resize(static_cast<size_t>(m));
    const DigitTable table(alphabet);
    for (int64_t i = 1; i <= m; ++i) {
        const char16_t hi = text[static_cast<size_t>(2 * i)];
        const char16_t lo = text[static_cast<size_t>(2 * i + 1)];
        int64_t v = table.pair(hi, lo);
        if (v < 0)  // blanks, foreign or non-ASCII digits: the general rule
            v = azToInt(alphabet, text.substr(static_cast<size_t>(2 * i), 2));
        out[static_cast<size_t>(i - 1)] = unshift(v, key);
    }
    return out;
}

size_t pairCount(size_t textLength) { return textLength >= 4 ? (textLength - 2) / 2 : 0; }

void decipherPairsInto(std::string_view text, int key, std::u16string_view alphabet, char16_t* out) {
    const size_t m = pairCount(text.size());
    const DigitTable table(alphabet);
    for (size_t i = 1; i <= m; ++i) {
        const unsigned char hi = static_cast<unsigned char>(text[2 * i]);
        const unsigned char lo = static_cast<unsigned char>(text[2 * i + 1]);
        int64_t v = table.pair(hi, lo);
        if (v < 0) {
            const char16_t pair[2] = {hi, lo};
            v = azToInt(alphabet, std::u16string_view(pair, 2));
        }
        out[i - 1] = unshift(v, key);
    }
}

std::u16string TWSHelper::AZEncrypt(std::u16string_view text) {
    CipherRandom::randomize(static_cast<uint32_t>(currentSecond()));
    const int key = CipherRandom::random(255);
    std::u16string out = IntToAZ(key);
    out.reserve(2 + 2 * text.size());
    for (char16_t c : text)
        out += IntToAZ(static_cast<int64_t>(key) + c);
    return out;
}

std::u16string TWSHelper::AZDecrypt(std::u16string_view text) {
    const int key = AZToInt(text.substr(0, std::min<size_t>(2, text.size())));
    return decipherPairs(text, key, kAlphabet);
}

std::u16string TEncryptCipher::Encrypt(std::u16string_view data, std::u16string_view alphabet, int64_t key) {
    FChar = std::u16string(alphabet);
    std::u16string out;
    out.reserve(2 * data.size());
    const int64_t square = static_cast<int64_t>(FChar.size()) * static_cast<int64_t>(FChar.size());
    for (char16_t c : data) {
        int64_t value;
        // Near the top of the range key + c does not fit; only the sum modulo N^2 is
        // written then, and the sum is far above one digit.
        if (__builtin_add_overflow(key, static_cast<int64_t>(c), &value))
            value = square > 0 ? key % square + square + c : 0;
        out += IntToAZ(value);
    }
    CipherRandom::randomize(static_cast<uint32_t>(currentSecond()));
    return out;
}

std::u16string TEncryptCipher::Decrypt(std::u16string_view data, std::u16string_view alphabet, int64_t key) {
    FChar = std::u16string(alphabet);
    const std::u16string numeral = IntToAZ(key);
    const int k = AZToInt(numeral);
    std::u16string extended = numeral;
    extended += data;
    return decipherPairs(extended, k, FChar);
}

std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
            len = 4;
        }
        i += len;
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp <= 0xFFFF ? cp : 0xFFFD));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace tamvik
