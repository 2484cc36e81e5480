// Writes the deployment configuration header: every address enciphered with the base
// cipher, so that no service address is stored in the program in plain text.
//   tamvik-genconfig OUTPUT NAME=VALUE...
#include "DeploymentKeys.h"
#include "TextCipher.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

// Each NAME=VALUE argument becomes an inline constexpr char16_t pointer named NAME, holding VALUE
// enciphered with the base alphabet and key. An argument without "=" stops the run with exit code
// 2 before anything is written. The output is rewritten only when its text differs, so an
// unchanged configuration leaves the file untouched; a failed write returns 1.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: tamvik-genconfig OUTPUT NAME=VALUE...\n";
        return 2;
    }
    std::string text = "// Generated at build time: deployment addresses, enciphered.\n#pragma once\n\n"
                       "namespace tamvik::deployment {\n\n";
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos) {
            std::cerr << "tamvik-genconfig: expected NAME=VALUE, got " << arg << "\n";
            return 2;
        }
        tamvik::TEncryptCipher cipher;
        const std::u16string enc =
            cipher.Encrypt(tamvik::utf8ToUtf16(arg.substr(eq + 1)), tamvik::keys::baseAlphabet(), tamvik::keys::baseKey());
        text += "inline constexpr const char16_t* " + arg.substr(0, eq) + " = u\"" + tamvik::utf16ToUtf8(enc) + "\";\n";
    }
    text += "\n} // namespace tamvik::deployment\n";
    // A missing output file reads as empty text, which never equals the generated header, so the
    // file is created.
    std::ifstream existing(argv[1], std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
    if (old == text)
        return 0;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    return out ? 0 : 1;
}
