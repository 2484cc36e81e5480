// The server cipher of this deployment: the alphabet and key that the bootstrap pages
// hand to the client (items 9 and 10) and that encipher the endpoint items. Every code
// unit of printable ASCII stays exact: key + 127 < N * N.
#pragma once

#include <string_view>

namespace tamvik::server::cipher {

inline constexpr std::u16string_view kServerAlphabet =
    u"kX4pQ9wLmZ2rT7vB1cN8yH5dS3fJ6gK0aVxEuPnYtRqWsCbDzGhMiAoFje";
inline constexpr long long kServerKey = 1187;

static_assert(kServerAlphabet.size() >= 54 && kServerAlphabet.size() <= 62);
static_assert(kServerKey + 127 < static_cast<long long>(kServerAlphabet.size() * kServerAlphabet.size()));

} // namespace tamvik::server::cipher
