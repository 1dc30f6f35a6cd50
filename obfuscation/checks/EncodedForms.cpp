/*
 * Reads one character or byte written in an escaped form (percent, JSON, XML or quoted-printable)
 * and builds the spellings under which a known value can appear in Base64, as a MAC address or in
 * UTF-8. at() picks the decoder by the character at a position, and before() finds the escape
 * ending at a position by trying at() from further back. A result carries the value, the number of
 * characters it took, and true for a code point or false for a single byte. The functions share no
 * state.
 */
#include "EncodedForms.h"

#include "ResidualText.h"
#include "TextEncoding.h"

#include <QChar>

namespace EncodedForms
{
using namespace ResidualText;

namespace
{
// Gives -1 as soon as a digit is missing or the text ends, so callers need no bounds check of
// their own for the digits.
int hexAt(const QByteArray &p_Text, int p_Pos, int p_Count)
{
    int value = 0;
    for (int k = 0; k < p_Count; ++k) {
        const int digit = p_Pos + k < p_Text.size() ? hexDigit(uchar(p_Text.at(p_Pos + k))) : -1;
        if (digit < 0)
            return -1;
        value = value << 4 | digit;
    }
    return value;
}

// JSON's "\\uXXXX" at p_At, and its low half where it is a high surrogate.
Encoded jsonAt(const QByteArray &p_Text, int p_At)
{
    const int size = p_Text.size();
    if (p_At + 1 >= size || (p_Text.at(p_At + 1) | 0x20) != 'u')
        return {};
    const int value = hexAt(p_Text, p_At + 2, 4);
    if (value < 0)
        return {};
    if (QChar::isHighSurrogate(uint(value)) && p_At + 7 < size && p_Text.at(p_At + 6) == '\\'
        && (p_Text.at(p_At + 7) | 0x20) == 'u') {
        const int low = hexAt(p_Text, p_At + 8, 4);
        if (low >= 0 && QChar::isLowSurrogate(uint(low)))
            return {int(QChar::surrogateToUcs4(ushort(value), ushort(low))), 12, true};
    }
    return {value, 6, true};
}

// XML's "&#xHH;" and "&#DD;" at p_At.
Encoded referenceAt(const QByteArray &p_Text, int p_At)
{
    const int size = p_Text.size();
    if (p_At + 2 >= size || p_Text.at(p_At + 1) != '#')
        return {};
    const bool hex = (p_Text.at(p_At + 2) | 0x20) == 'x';
    int value = 0;
    int at = p_At + (hex ? 3 : 2);
    const int first = at;
    // Seven digits at most keep the value within an int. With an eighth digit the loop stops
    // before the ';', and the reference is rejected below.
    for (; at < size && at - first < 7; ++at) {
        const uint byte = uchar(p_Text.at(at));
        const int digit = hex ? hexDigit(byte) : (byte - '0' < 10u ? int(byte - '0') : -1);
        if (digit < 0)
            break;
        value = value * (hex ? 16 : 10) + digit;
    }
    if (at == first || at >= size || p_Text.at(at) != ';' || value > 0x10FFFF)
        return {};
    return {value, at + 1 - p_At, true};
}
} // namespace

// p_At must lie inside the text, since its character is read without a check.
Encoded at(const QByteArray &p_Text, int p_At)
{
    const int size = p_Text.size();
    switch (p_Text.at(p_At)) {
    case '%': {
        const int value = hexAt(p_Text, p_At + 1, 2);
        // An encoded percent sign may start a doubly encoded byte: "%2541" gives 0x41 in 5
        // characters, while "%25" without two hex digits after it is a plain '%' in 3.
        if (value == 0x25) {
            const int twice = hexAt(p_Text, p_At + 3, 2);
            return twice >= 0 ? Encoded{twice, 5, false} : Encoded{'%', 3, false};
        }
        return value >= 0 ? Encoded{value, 3, false} : Encoded{};
    }
    case '\\':
        return jsonAt(p_Text, p_At);
    case '&':
        return referenceAt(p_Text, p_At);
    case '=': {
        if (p_At + 2 >= size)
            return {};
        const uint high = uchar(p_Text.at(p_At + 1));
        const uint low = uchar(p_Text.at(p_At + 2));
        const auto capitalHex = [](uint p_Byte) { return p_Byte - '0' < 10u || p_Byte - 'A' < 6u; };
        // Quoted-printable writes ASCII letters and digits as they are: only the bytes of letters
        // beyond ASCII come encoded ("J=C3=BCrgen").
        if (!capitalHex(high) || !capitalHex(low) || high < '8')
            return {};
        return {hexDigit(high) << 4 | hexDigit(low), 3, false};
    }
    default:
        return {};
    }
}

Encoded before(const QByteArray &p_Text, int p_At)
{
    // These are all the lengths at() can return. 12 comes first so that a surrogate pair is taken
    // whole, not just its low half.
    for (const int back : {12, 3, 5, 6, 4, 7, 8, 9, 10, 11}) {
        if (p_At - back < 0)
            continue;
        // The step must match exactly: an escape that runs on past p_At or stops short of it does
        // not end there.
        const Encoded encoded = at(p_Text, p_At - back);
        if (encoded.isValid() && encoded.m_Step == back)
            return encoded;
    }
    return {};
}

// Returns the length of a quoted-printable soft line break, 2 with LF or 3 with CR LF, and 0 where
// there is none.
int softBreakAt(const QByteArray &p_Text, int p_At)
{
    if (p_At + 1 >= p_Text.size() || p_Text.at(p_At) != '=')
        return 0;
    if (p_Text.at(p_At + 1) == '\n')
        return 2;
    return p_At + 2 < p_Text.size() && p_Text.at(p_At + 1) == '\r' && p_Text.at(p_At + 2) == '\n' ? 3 : 0;
}

// p_Bytes needs room for four bytes; the return value says how many were written. 0xFC becomes C3
// BC.
int utf8Of(uint p_Code, char *p_Bytes)
{
    if (p_Code < 0x80) {
        p_Bytes[0] = char(p_Code);
        return 1;
    }
    if (p_Code < 0x800) {
        p_Bytes[0] = char(0xC0 | p_Code >> 6);
        p_Bytes[1] = char(0x80 | (p_Code & 0x3F));
        return 2;
    }
    if (p_Code < 0x10000) {
        p_Bytes[0] = char(0xE0 | p_Code >> 12);
        p_Bytes[1] = char(0x80 | (p_Code >> 6 & 0x3F));
        p_Bytes[2] = char(0x80 | (p_Code & 0x3F));
        return 3;
    }
    p_Bytes[0] = char(0xF0 | p_Code >> 18);
    p_Bytes[1] = char(0x80 | (p_Code >> 12 & 0x3F));
    p_Bytes[2] = char(0x80 | (p_Code >> 6 & 0x3F));
    p_Bytes[3] = char(0x80 | (p_Code & 0x3F));
    return 4;
}

// Base64 turns three bytes into four characters, so the same bytes are spelt in three ways,
// depending on their offset modulo 3 in the encoded data.
QVector<QByteArray> base64Spellings(const QByteArray &p_Bytes)
{
    QVector<QByteArray> spellings;
    const int bits = 8 * p_Bytes.size();
    for (int align = 0; align < 3; ++align) {
        const QByteArray encoded = (QByteArray(align, '\0') + p_Bytes + QByteArray(2, '\0')).toBase64();
        // Rounding the start up and the end down keeps just the characters whose six bits all come
        // from p_Bytes. For 6 bytes at align 1, that is characters 2 to 8.
        const int first = (8 * align + 5) / 6;
        const int last = (8 * align + bits) / 6; // one past
        // base64Head() reads six characters, so shorter spellings are dropped; fewer than 5 bytes
        // give none at all.
        if (last - first >= 6)
            spellings << encoded.mid(first, last - first);
    }
    return spellings;
}

// Packs six characters into one integer, so that a single comparison covers them all. p_Text must
// have six readable characters.
quint64 base64Head(const char *p_Text)
{
    quint64 head = 0;
    for (int k = 0; k < 6; ++k)
        head = head << 8 | uchar(p_Text[k]);
    return head;
}

bool isBase64Char(uint p_C)
{
    return p_C - '0' < 10u || lower(p_C) - 'a' < 26u || p_C == '+' || p_C == '/' || p_C == '=';
}

// Separators are skipped wherever they stand; exactly 12 hex digits must remain. The value then
// fits 48 bits and cannot be confused with -1.
qint64 macValue(const QByteArray &p_Text)
{
    qint64 value = 0;
    int digits = 0;
    for (const char c : p_Text) {
        const int digit = hexDigit(uchar(c));
        if (digit >= 0) {
            if (++digits > 12)
                return -1;
            value = value << 4 | digit;
        } else if (c != '-' && c != ':' && c != '.') {
            return -1;
        }
    }
    return digits == 12 ? value : -1;
}

// Digits are lower-case and zero-padded, so 0x1A2B3C4D5E gives "00-1a-2b-3c-4d-5e" first and
// "001a.2b3c.4d5e" last. Bits above the low 48 are ignored.
QStringList macSpellings(quint64 p_Mac)
{
    const QString hex = QStringLiteral("%1").arg(p_Mac & 0xFFFFFFFFFFFFull, 12, 16, QLatin1Char('0'));
    QStringList pairs;
    for (int i = 0; i < 12; i += 2)
        pairs << hex.mid(i, 2);
    return {pairs.join(QLatin1Char('-')), pairs.join(QLatin1Char(':')), hex,
            hex.mid(0, 4) + '.' + hex.mid(4, 4) + '.' + hex.mid(8, 4)};
}

QByteArray utf16(const QString &p_Text, bool p_BigEndian)
{
    return TextEncoding::utf16Bytes(p_Text, p_BigEndian);
}
} // namespace EncodedForms
