#include "osc/OSCTextBlock.h"

#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvallet {

namespace {

#if defined(__SSE2__)
// `n` bytes (8 or 16) at `s` widened to `out` if they are all ASCII; else
// nothing is written.
template <int n>
bool widenAscii(const unsigned char* s, char16_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    if constexpr (n == 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        if (_mm_movemask_epi8(bytes) != 0)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
    } else {
        static_assert(n == 8);
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
        if (_mm_movemask_epi8(bytes) != 0)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    }
    return true;
}

// ASCII text (addresses, most labels) of 8 bytes or more in whole blocks,
// the last laid over the one before it so that nothing is read outside
// the text. False when it is not all ASCII; `s` and `out` are then moved
// past the blocks already widened.
bool widenAsciiText(const unsigned char*& s, const unsigned char* end, char16_t*& out)
{
    if (end - s >= 16) {
        for (; end - s >= 16; s += 16, out += 16)
            if (!widenAscii<16>(s, out))
                return false;
        if (s != end && !widenAscii<16>(end - 16, out - (16 - (end - s))))
            return false;
    } else if (end - s >= 8) {
        if (!widenAscii<8>(s, out) || !widenAscii<8>(end - 8, out + (end - s - 8)))
            return false;
    } else {
        return false;
    }
    out += end - s;
    s = end;
    return true;
}
#endif

}  // namespace

char16_t* OSCTextBlock::widen(std::string_view utf8, char16_t* out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = s + utf8.size();
    // As QString::fromUtf8.
    if (end - s >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
        s += 3;
#if defined(__SSE2__)
    if (widenAsciiText(s, end, out))
        return out;
#endif
    while (s < end) {
#if defined(__SSE2__)
        if (end - s >= 16 && widenAscii<16>(s, out)) {
            s += 16;
            out += 16;
            continue;
        }
#endif
        const unsigned char c = *s;
        if (c < 0x80) {
            *out++ = char16_t(c);
            ++s;
        } else if (c < 0xE0) {
            *out++ = char16_t(((c & 0x1F) << 6) | (s[1] & 0x3F));
            s += 2;
        } else if (c < 0xF0) {
            *out++ = char16_t(((c & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
            s += 3;
        } else {
            const char32_t cp = ((char32_t(c & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12)
                                 | (char32_t(s[2] & 0x3F) << 6) | char32_t(s[3] & 0x3F))
                                - 0x10000;
            *out++ = char16_t(0xD800 + (cp >> 10));
            *out++ = char16_t(0xDC00 + (cp & 0x3FF));
            s += 4;
        }
    }
    return out;
}

}  // namespace corvallet
