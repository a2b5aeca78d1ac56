/*
 * Converts text between Windows-1252 bytes and UTF-8, one character at a time by way of its code
 * point. The whole-string functions loop over the single-character ones, and both directions share
 * one table, so a decoded byte encodes back to itself. Decoding has no failing input; encoding
 * throws at a misplaced lead or continuation byte, or at a character without a byte, and the
 * partial result is dropped with the exception. No state is kept between calls.
 */
#include "Windows1252.h"

#include "InOutError.h"

#include <cstdio>

namespace korvel {

namespace {

// 0x80 to 0x9F; the unassigned bytes stand for the C1 control of the same number.
constexpr char32_t kHighControls[32] = {
    0x20AC,
    0x0081,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0x008D,
    0x017D,
    0x008F,
    0x0090,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0x009D,
    0x017E,
    0x0178,
};

} // namespace

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC, for example, becomes E2 82 AC: the top four bits, then two groups of six.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t windows1252ToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return kHighControls[byte - 0x80];
    return byte;
}

bool unicodeToWindows1252(char32_t character, unsigned char &byte)
{
    // U+0080 to U+009F must stay out of this shortcut, because those byte values mostly stand for
    // other characters. U+0080 itself is refused, as byte 0x80 is U+20AC, while U+0081 is found in
    // the table below.
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
        byte = static_cast<unsigned char>(character);
        return true;
    }
    // The index gives the byte: U+20AC at 0 becomes 0x80, U+0178 at 31 becomes 0x9F.
    for (unsigned i = 0; i < 32; ++i) {
        if (kHighControls[i] == character) {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

std::string windows1252ToUtf8(const std::string &bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char b : bytes)
        appendUtf8(out, windows1252ToUnicode(static_cast<unsigned char>(b)));
    return out;
}

std::string utf8ToWindows1252(const std::string &utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        // Where char is signed, a byte above 0x7F would be negative and pass the ASCII test below
        // without this cast.
        const auto lead = static_cast<unsigned char>(utf8[i]);
        char32_t c;
        std::size_t length;
        if (lead < 0x80) {
            c = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07;
            length = 4;
        } else {
            throw KorvelError("The text is not valid UTF-8; nothing was written");
        }
        // Checked before the continuation bytes are read, so a sequence cut off by the end of the
        // text throws instead of reading past it.
        if (i + length > utf8.size())
            throw KorvelError("The text is not valid UTF-8; nothing was written");
        // Each continuation byte adds six low bits: E2 82 AC starts with 0x2, goes to 0x82 and
        // ends at 0x20AC.
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                throw KorvelError("The text is not valid UTF-8; nothing was written");
            c = (c << 6) | (next & 0x3F);
        }
        unsigned char byte;
        if (!unicodeToWindows1252(c, byte))
            throw KorvelError(unencodableCharacterMessage(c));
        out += static_cast<char>(byte);
        i += length;
    }
    return out;
}

std::string unencodableCharacterMessage(char32_t character)
{
    std::string shown;
    appendUtf8(shown, character);
    // Room enough for any value: "U+", at most eight hex digits and the terminating null.
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    return "The character \xE2\x80\x9C" + shown + "\xE2\x80\x9D (" + code
        + ") cannot be stored in a patch, which holds Windows-1252 text only. Nothing was saved; "
          "replace the character and save again.";
}

} // namespace korvel
