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
} // namespace TextEncoding
