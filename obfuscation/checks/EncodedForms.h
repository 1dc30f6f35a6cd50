#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>

// The spellings the residual check reads besides plain text: the encoded forms a Windows server
// writes a character in, base64 runs, and a MAC's spellings. Pure functions on 8-bit text.
namespace EncodedForms
{
// The most bytes an encoded form takes for one character ("\\uD83D\\uDE00").
constexpr int kLongest = 12;

// The bytes that begin an encoded form.
constexpr std::array<bool, 256> makeStarts()
{
    std::array<bool, 256> starts = {};
    starts['%'] = starts['\\'] = starts['&'] = starts['='] = true;
    return starts;
}
constexpr std::array<bool, 256> kStarts = makeStarts();

// What an encoded form stands for: a byte ("%XX" and "%25XX", escaped once and twice;
// quoted-printable's "=XX" in capital hex digits) or a character (JSON's "\\uXXXX", a surrogate
// pair in two; XML's "&#xHH;" and "&#DD;"), and how many bytes it takes.
struct Encoded
{
    int m_Value = -1; // -1: none begins there
    int m_Step = 0;
    bool m_Character = false; // m_Value is a code point, not a byte

    bool isValid() const { return m_Value >= 0; }
};

Encoded at(const QByteArray &p_Text, int p_At);
// The form that ends right before p_At.
Encoded before(const QByteArray &p_Text, int p_At);
// The size of a quoted-printable soft line break ("=\r\n", "=\n") at p_At, or 0.
int softBreakAt(const QByteArray &p_Text, int p_At);
// The UTF-8 bytes of a code point; returns how many (1-4).
int utf8Of(uint p_Code, char *p_Bytes);

// The base64 spellings of p_Bytes at the three places a text can begin in a group of three bytes:
// the characters that its bits alone decide, where they are six at least.
QVector<QByteArray> base64Spellings(const QByteArray &p_Bytes);
// The first six characters of a base64 spelling, as one number.
quint64 base64Head(const char *p_Text);
bool isBase64Char(uint p_C);

// The 48 bits of a MAC written as six hex pairs with one kind of separator or none, or -1.
qint64 macValue(const QByteArray &p_Text);
// A MAC's spellings: with '-', with ':', bare, and in dotted groups of four.
QStringList macSpellings(quint64 p_Mac);

QByteArray utf16(const QString &p_Text, bool p_BigEndian);
} // namespace EncodedForms
