#pragma once

#include <QByteArray>

// What a file holds, told from its first bytes: 8-bit text, UTF-16 in either byte order (with or
// without a byte-order mark), or binary data that is no text at all.
namespace TextEncoding
{
enum class Kind { Bytes, Utf16Le, Utf16Be, Binary };

struct Guess
{
    Kind m_Kind = Kind::Bytes;
    int m_MarkSize = 0; // the byte-order mark's bytes, kept in front as they are
};

// How many first bytes decide (fewer where the file is shorter).
constexpr int kSniffSize = 4096;

// The one judgement of a file's encoding: every stage that reads the file (where a tail is cut,
// the obfuscator, the residual check) is handed this decision instead of guessing again from
// the bytes it happens to see.
Guess guess(const QByteArray &p_Head);

// The decision for the part of that file that begins p_Offset bytes in: the same encoding, its
// mark only where the part begins with it.
Guess ofPart(const Guess &p_File, quint64 p_Offset);

inline bool isUtf16(const Guess &p_Guess)
{
    return p_Guess.m_Kind == Kind::Utf16Le || p_Guess.m_Kind == Kind::Utf16Be;
}

// The encoding of a whole text, decided by evidence: a byte-order mark decides; else UTF-16 only
// where the whole text reads as UTF-16 (its zero bytes where UTF-16 puts them, in both halves of
// the text, hardly any ASCII beside a zero on the other side, and hardly any markup written in 8
// bits);
// else valid UTF-8; else the ANSI code page. Where a text holds zero bytes and is not plainly UTF-16, the evidence is weak: the
// other reading may hold what this one hides, and a careful reader decodes it both ways.
enum class Encoding { Utf8, Ansi, Utf16Le, Utf16Be };

struct Decision
{
    Encoding m_Encoding = Encoding::Utf8;
    int m_MarkSize = 0;
    bool m_Weak = false;
    Encoding m_Other = Encoding::Utf8; // the other reading where the evidence is weak
};

// Gathers the evidence of a text fed in pieces, so that a file of any size is judged whole with
// little memory.
class Evidence
{
public:
    explicit Evidence(qint64 p_TotalSize);
    void feed(const char *p_Data, qint64 p_Size);
    Decision decision() const;

private:
    struct Half
    {
        qint64 m_Little = 0; // units of a byte that is not zero, then a zero byte
        qint64 m_Big = 0;    // units of a zero byte, then one that is not
        qint64 m_LittleAgainst = 0; // a zero byte, then an ASCII byte: markup of the other order
        qint64 m_BigAgainst = 0;
        qint64 m_Nul = 0;    // units of two zero bytes
        qint64 m_Units = 0;
        qint64 m_EightBit = 0; // '<' or '>' between two bytes that are not zero: 8-bit markup
    };
    qint64 m_Total;
    qint64 m_Offset = 0;
    uchar m_Mark[3] = {0, 0, 0};
    int m_Pending = -1; // the first byte of a unit cut by the end of a piece
    int m_Before[2] = {-1, -1}; // the two bytes before the current one
    Half m_Halves[2];
    qint64 m_Zeros = 0;
    bool m_Utf8Valid = true;
    int m_Utf8Need = 0;  // continuation bytes still due
    int m_Utf8Seen = 0;  // of the current sequence, for the checks of its second byte
    uchar m_Utf8Lead = 0;
};

Decision decide(const QByteArray &p_Data);

// Whether p_Head (a piece of a text, of at least two units) reads as UTF-16 in that order by the
// rule above; for a text told from its first bytes alone.
bool readsAsUtf16(const QByteArray &p_Head, bool p_Little);

// p_Text's UTF-16 units as bytes in the order given.
QByteArray utf16Bytes(const QString &p_Text, bool p_BigEndian);
} // namespace TextEncoding
