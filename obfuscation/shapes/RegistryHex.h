#pragma once

#include "TextView.h"

#include <QByteArray>

// The REG_EXPAND_SZ and REG_MULTI_SZ values of a registry export, which reg.exe writes as the
// bytes of their strings: "Path"=hex(2):25,00,53,00,...,\ and more lines "  00,5c,00,...". The
// scanner decodes them, obfuscates the strings and writes them back in the same form.
namespace RegistryHex
{
// Whether "hex(2):" or "hex(7):" follows the '=' at p_At.
template <typename Unit>
bool startsAt(const TextView<Unit> &p_View, int p_At)
{
    static const char kPrefix[] = "hex(2):";
    for (int i = 0; i < 7; ++i) {
        const int u = p_View.unit(p_At + 1 + i);
        if (i == 4 ? (u != '2' && u != '7') : CharClass::asciiLower(uint(u)) != uchar(kPrefix[i]))
            return false;
    }
    return true;
}

// The length of "=hex(2):".
constexpr int kPrefixSize = 8;

enum { kTextEnds = -1, kNoValue = -2 };

// Reads the bytes of a value from p_At (after its prefix) into p_Bytes. Returns where the value
// ends; kTextEnds where the text ends within it (a continuation line still to come), kNoValue
// where it is not in reg.exe's form. p_pCrLf tells whether its lines end in "\r\n".
template <typename Unit>
int read(const TextView<Unit> &p_View, int p_At, QByteArray &p_Bytes, bool *p_pCrLf)
{
    using CharClass::kHex;
    int at = p_At;
    *p_pCrLf = false;
    for (;;) {
        if (p_View.unit(at) == -1 || p_View.unit(at + 1) == -1)
            return kTextEnds;
        if (!(p_View.classAt(at) & kHex) || !(p_View.classAt(at + 1) & kHex))
            return p_Bytes.isEmpty() ? at : int(kNoValue);
        p_Bytes += char(CharClass::hexValue(uint(p_View.unit(at))) << 4 | CharClass::hexValue(uint(p_View.unit(at + 1))));
        at += 2;
        if (p_View.unit(at) != ',')
            return p_View.unit(at) == -1 ? int(kTextEnds) : at;
        ++at;
        if (p_View.unit(at) != '\\')
            continue;
        // A continuation: '\\', the line end, then blanks.
        ++at;
        if (p_View.unit(at) == '\r') {
            *p_pCrLf = true;
            ++at;
        }
        if (p_View.unit(at) != '\n')
            return p_View.unit(at) == -1 ? int(kTextEnds) : int(kNoValue);
        ++at;
        while (p_View.unit(at) == ' ')
            ++at;
    }
}

// The bytes as reg.exe writes them, p_Column characters into the line: "xx," each, the last
// without its comma; a line is continued with "\\" once it holds 76 characters or more.
inline QByteArray write(const QByteArray &p_Bytes, int p_Column, bool p_CrLf)
{
    static const char kDigits[] = "0123456789abcdef";
    QByteArray text;
    text.reserve(p_Bytes.size() * 3 + p_Bytes.size() / 8 + 8);
    int column = p_Column;
    for (int i = 0; i < p_Bytes.size(); ++i) {
        const uchar b = uchar(p_Bytes.at(i));
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
        if (i + 1 == p_Bytes.size())
            break;
        text += ',';
        column += 3;
        if (column >= 76) {
            text += p_CrLf ? "\\\r\n  " : "\\\n  ";
            column = 2;
        }
    }
    return text;
}

// Whether the bytes are UTF-16LE text (reg.exe's exports) rather than 8-bit (REGEDIT4): an even
// count with most odd bytes zero.
inline bool isUtf16(const QByteArray &p_Bytes)
{
    if (p_Bytes.size() % 2)
        return false;
    int zeros = 0;
    for (int i = 1; i < p_Bytes.size(); i += 2)
        zeros += p_Bytes.at(i) == 0;
    return zeros * 4 >= p_Bytes.size();
}
} // namespace RegistryHex
