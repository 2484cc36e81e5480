// Small JSON helpers of the course service: an ASCII-only writer (every code unit outside
// printable ASCII becomes a \u escape, so the transport cipher never sees a code unit it
// cannot carry) and a reader for the flat request records the client posts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tamvik::server {

// Appends the UTF-8 text as a quoted JSON string made of printable ASCII only.
void appendJsonString(std::string& out, std::string_view utf8);
std::string jsonString(std::string_view utf8);

// Reads a JSON object whose members are strings (decoded to UTF-8) or scalars (kept as
// their JSON text); nested objects and arrays are skipped. Nothing on a syntax error.
std::optional<std::map<std::string, std::string>> parseFlatObject(std::string_view text);

// True when every byte is printable ASCII (32..126) or CR/LF/TAB.
bool isPlainAscii(std::string_view text);

} // namespace tamvik::server
