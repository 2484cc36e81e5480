// Speed steps of the video player, in percent of the normal speed (100).
#pragma once

#include <optional>

namespace tamvik::video {

inline constexpr int kSlowestRate = 25;
inline constexpr int kFastestRate = 400;

// Half the rate (truncated toward zero), or nothing below the slowest step.
inline std::optional<int> halfRate(int rate) {
    const int r = rate / 2;
    return r >= kSlowestRate ? std::optional<int>(r) : std::nullopt;
}

// Twice the rate, or nothing above the fastest step. A player without media reports -1,
// which gives -2: the player ignores it.
inline std::optional<int> doubleRate(int rate) {
    const int r = rate * 2;
    return r <= kFastestRate ? std::optional<int>(r) : std::nullopt;
}

// Whether the player takes a rate at all.
inline bool acceptedRate(int rate) { return rate >= 1 && rate <= 1000; }

} // namespace tamvik::video
