#pragma once

#include <QByteArray>
#include <QString>

#include <utility>

// UTF-16 text as bytes, built unit by unit, so that tests do not depend on the codec they check.
inline QByteArray utf16le(const QString &p_Text)
{
    QByteArray bytes;
    for (const QChar c : p_Text) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

inline QString fromUtf16le(const QByteArray &p_Bytes)
{
    QString text;
    for (int i = 0; i + 1 < p_Bytes.size(); i += 2)
        text += QChar(ushort(uchar(p_Bytes.at(i)) | uchar(p_Bytes.at(i + 1)) << 8));
    return text;
}

// The other byte order.
inline QByteArray swapped(const QByteArray &p_Bytes)
{
    QByteArray bytes = p_Bytes;
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes.data()[i], bytes.data()[i + 1]);
    return bytes;
}

inline QByteArray utf16(const QString &p_Text, bool p_BigEndian)
{
    return p_BigEndian ? swapped(utf16le(p_Text)) : utf16le(p_Text);
}
