#pragma once

#include "ShapeTable.h"

#include <QtGlobal>

// Character classes of the scanner. 8-bit text uses the table for ASCII and decodes the character
// a byte of 0x80 or more belongs to; UTF-16 text uses the table for ASCII and asks QChar about the
// rest, so both paths follow the same rules.
namespace CharClass
{
enum : quint16 {
    kAlnum = 1 << 0,     // ASCII letters and digits, '_', non-ASCII letters and digits
    kWord = 1 << 1,      // kAlnum and '-': what a replaced name may not touch
    kDigit = 1 << 2,     // 0-9
    kHex = 1 << 3,       // 0-9 A-F a-f
    kNotHex = 1 << 4,    // kAlnum that is no hex digit
    kLabel = 1 << 5,     // A-Z a-z 0-9 _ -: what a host name label is made of
    kLetter = 1 << 6,    // A-Z a-z
    kBlank = 1 << 7,     // space and tab
    kSpace = 1 << 8,     // ASCII white space
    kNameFirst = 1 << 9, // a name to replace may begin with this unit (set per obfuscator)
    kJoin = 1 << 10,     // '.', ':' and '-', which join the parts of addresses and host names
    kHigh = 1 << 11,     // a byte of 0x80 or more in 8-bit text: its character decides
    // The characters after or before which names are found by their shape, as the shape table's
    // rows say ('\\', '@', '=', '/', '%')
    kTrigger = 1 << 12,
    // The shape table's rarer triggers ('<', '$', '(', '_', '#'): the shapes they begin or end are
    // rare (a NetBIOS name's suffix, a computer account, the DNS debug log's names, an address
    // joined by '_' in a name, an XML character reference "&#92;"), so the prefilter glances at
    // their neighbours first
    kRareTrigger = 1 << 13,
};

struct Table
{
    quint16 m_Class[256] = {};
};

constexpr Table makeTable()
{
    Table table;
    for (int c = 0; c < 256; ++c) {
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool hex = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        const bool alnum = digit || letter || c == '_';
        quint16 cls = 0;
        if (alnum)
            cls |= kAlnum | kWord;
        if (c == '.' || c == ':' || c == '-')
            cls |= kJoin;
        if (c == '-')
            cls |= kWord;
        if (digit)
            cls |= kDigit;
        if (hex)
            cls |= kHex;
        if (alnum && !hex)
            cls |= kNotHex;
        if (digit || letter || c == '_' || c == '-')
            cls |= kLabel;
        if (letter)
            cls |= kLetter;
        if (c == ' ' || c == '\t')
            cls |= kBlank;
        if (c == ' ' || (c >= '\t' && c <= '\r'))
            cls |= kSpace;
        if (c >= 0x80)
            cls |= kHigh;
        // The shape table names the characters its rows are tried at.
        if (Shape::triggers(Shape::At::Trigger, c))
            cls |= kTrigger;
        if (Shape::triggers(Shape::At::RareTrigger, c))
            cls |= kRareTrigger;
        table.m_Class[c] = cls;
    }
    return table;
}

constexpr Table kTable = makeTable();

// The class of a non-ASCII letter or digit.
constexpr quint16 kWideWord = kAlnum | kWord | kNotHex;

inline uint asciiLower(uint p_Unit)
{
    return p_Unit - 'A' < 26u ? p_Unit + 32 : p_Unit;
}

inline int hexValue(uint p_Unit)
{
    return p_Unit <= '9' ? int(p_Unit - '0') : int(asciiLower(p_Unit) - 'a' + 10);
}
} // namespace CharClass
