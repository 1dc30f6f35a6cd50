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

Guess guess(const QByteArray &p_Head);
} // namespace TextEncoding
