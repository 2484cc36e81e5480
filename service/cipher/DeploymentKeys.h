// Alphabet fragments and key factors of the base cipher (bootstrap addresses and pages)
// and the sign-in cipher (passwords in account requests and in the settings file).
// Neither alphabet nor key is kept whole: the client joins four of the five fragments in
// a fixed order per cipher and multiplies a factor. The reference service uses the same
// values, so both sides of a deployment must be built from this file.
#pragma once

#include <string>
#include <string_view>

namespace tamvik::keys {

inline constexpr std::u16string_view ADC1 = u"bF3SNq6JaspRuo";
inline constexpr std::u16string_view ADC2 = u"ZMCKhQVYG7PyvD";
inline constexpr std::u16string_view ADC3 = u"jEtL4Xk0ngrAH";
inline constexpr std::u16string_view ADC4 = u"UBzefIw1lcmd9";
inline constexpr std::u16string_view ADC5 = u"zcle19wfImBUd";

// Base cipher: ADC2 + ADC4 + ADC1 + ADC3, key ADK * 129.
inline constexpr int ADK = 7;
// Sign-in cipher: ADC3 + ADC1 + ADC5 + ADC2, key ALK * 52.
inline constexpr int ALK = 11;

inline std::u16string baseAlphabet() {
    std::u16string s;
    s.append(ADC2).append(ADC4).append(ADC1).append(ADC3);
    return s;
}
inline constexpr int baseKey() { return ADK * 129; }

inline std::u16string signInAlphabet() {
    std::u16string s;
    s.append(ADC3).append(ADC1).append(ADC5).append(ADC2);
    return s;
}
inline constexpr int signInKey() { return ALK * 52; }

} // namespace tamvik::keys
