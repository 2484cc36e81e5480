// The two text ciphers and their digit routines on any input: no undefined
// behaviour for any text, alphabet or key, and the round trips they promise.

#include "DeploymentKeys.h"
#include "FuzzInput.h"
#include "TextCipher.h"

#include <algorithm>
#include <set>

using namespace tamvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    const int second = in.byte() % 60;
    setSecondSource([second] { return second; });

    // Transport cipher: every code unit that stays below N^2 with the key comes back.
    const std::u16string text = in.units(200);
    const int key = transportKeyForSecond(second);
    const std::u16string enc = TWSHelper::AZEncrypt(text);
    fuzz::check(enc.size() == 2 + 2 * text.size(), "transport length");
    const std::u16string dec = TWSHelper::AZDecrypt(enc);
    fuzz::check(dec.size() == text.size(), "transport round trip length");
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] + key < 62 * 62)
            fuzz::check(dec[i] == text[i], "transport round trip");

    // Settings cipher on the deployment alphabets: every code unit below 256 comes back
    // for any key; the cipher text uses only the alphabet.
    const int64_t anyKey = in.i64();
    for (const std::u16string &alphabet : {keys::baseAlphabet(), keys::signInAlphabet()}) {
        TEncryptCipher c;
        std::u16string ascii;
        for (char16_t u : text)
            ascii.push_back(char16_t(u & 0xFF));
        const int64_t square = int64_t(alphabet.size()) * int64_t(alphabet.size());
        // A key whose remainder leaves room for a byte below N^2 (never a one-digit sum).
        const int64_t k = square + (anyKey % (square - 256) + (square - 256)) % (square - 256);
        const std::u16string e = c.Encrypt(ascii, alphabet, anyKey == INT64_MIN ? k : anyKey);
        for (char16_t u : e)
            if (alphabet.find(u) == std::u16string::npos && u != u'0')
                fuzz::fail("settings cipher text outside the alphabet");
        const std::u16string d = c.Decrypt(c.Encrypt(ascii, alphabet, k), alphabet, k);
        fuzz::check(d == ascii, "settings round trip");
    }

    // Any alphabet (a bootstrap page sets the server's), any key, any cipher text.
    // Its digits may sit behind tens of thousands of others: pairs worth more than an int.
    std::u16string alphabet;
    if (in.byte() & 1)
        for (size_t n = in.u16(); alphabet.size() < n;)
            alphabet.push_back(char16_t(0x100 + alphabet.size()));
    alphabet += in.units(250);
    const int64_t key2 = in.i64();
    const std::u16string cipherText = in.units(200);
    TEncryptCipher c;
    (void)c.Decrypt(cipherText, alphabet, key2);
    (void)c.Encrypt(cipherText, alphabet, key2);
    (void)c.IntToAZ(key2);
    (void)c.AZToInt(cipherText);
    (void)decipherPairs(cipherText, int(uint32_t(key2)), alphabet);
    const std::string bytes = in.rest();
    std::u16string out(pairCount(bytes.size()), u'\0');
    decipherPairsInto(bytes, int(uint32_t(key2 >> 32)), alphabet, out.data());
    (void)utf16ToUtf8(utf8ToUtf16(bytes));
    resetSecondSource();
    return 0;
}
