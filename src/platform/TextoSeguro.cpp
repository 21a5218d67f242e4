/*
 * Rewrites text so that control characters, malformed UTF-8 and certain direction or line-break
 * code points appear as visible escapes, while other sequences are copied as they are. TextoSeguro
 * walks the bytes, handles backslashes and ASCII controls itself, then has Secuencia decode the
 * rest and Peligroso decide which code points to escape. Backslashes are doubled, so an escape
 * made here differs from the same characters in the input.
 */
#include "platform/TextoSeguro.h"

#include <cstdint>
#include <cstdio>

namespace plcmon {

namespace {

// Four characters and the terminator fill the buffer exactly: byte 0x1B gives "\x1B".
void Hex(std::string& s, unsigned char c) {
    char t[5];
    std::snprintf(t, sizeof t, "\\x%02X", c);
    s += t;
}

// Length of the UTF-8 sequence at `p` (1 to 4) and its code point, or 0 when
// it is not a valid, shortest-form sequence.
std::size_t Secuencia(std::string_view t, std::size_t p, std::uint32_t& cp) {
    const auto b0 = static_cast<unsigned char>(t[p]);
    std::size_t n;
    std::uint32_t minimo;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        n = 2, cp = b0 & 0x1Fu, minimo = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, cp = b0 & 0x0Fu, minimo = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, cp = b0 & 0x07u, minimo = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this test keeps the loop below
    // from reading past it.
    if (p + n > t.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(t[p + k]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 starts with 0x03 and becomes 0x03 << 6 |
        // 0x29 = 0xE9.
        cp = cp << 6 | (b & 0x3Fu);
    }
    // Rejects overlong forms, such as C0 AF, which decodes to 0x2F, below the two-byte minimum
    // 0x80; also surrogates and values beyond Unicode's range.
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return n;
}

bool Peligroso(std::uint32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) ||                   // C1 controls (CSI, OSC ...)
           (cp >= 0x202A && cp <= 0x202E) ||               // embeddings and overrides
           (cp >= 0x2066 && cp <= 0x2069) ||               // isolates
           cp == 0x200E || cp == 0x200F || cp == 0x061C || // direction marks
           cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF;   // line breaks a terminal does not show; BOM
}

} // namespace

std::string TextoSeguro(std::string_view texto) {
    std::string s;
    s.reserve(texto.size());
    for (std::size_t p = 0; p < texto.size();) {
        const auto c = static_cast<unsigned char>(texto[p]);
        if (c == '\\') {
            s += "\\\\";
            ++p;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            Hex(s, c);
            ++p;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t n = Secuencia(texto, p, cp);
        if (n == 0) {
            // Only one byte is consumed, so decoding resumes at the next: E2 41 gives "\xE2" and
            // then "A".
            Hex(s, c);
            ++p;
        } else if (n > 1 && Peligroso(cp)) {
            char t[12];
            std::snprintf(t, sizeof t, "\\u%04X", static_cast<unsigned>(cp));
            s += t;
            p += n;
        } else {
            s.append(texto.substr(p, n));
            p += n;
        }
    }
    return s;
}

} // namespace plcmon
