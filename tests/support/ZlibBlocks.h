#pragma once

#include <QByteArray>
#include <QVector>

#include <zlib.h>

// What zlib's inflate finds in a raw deflate stream, stopping at every block boundary (Z_BLOCK):
// after each block data_type holds the unused bits of the last byte read, 128 at a boundary and
// 64 once the block just ended was the last: where the joined blocks begin and end.
struct ZlibBlocks
{
    bool m_Complete = false;
    QVector<qint64> m_Headers; // where each block's header begins, in bits
    qint64 m_EndBit = 0;
    qint64 m_OutputSize = 0;

    explicit ZlibBlocks(const QByteArray &p_Stream)
    {
        z_stream stream = {};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return;
        QByteArray output(64 * 1024, Qt::Uninitialized);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p_Stream.constData()));
        stream.avail_in = uInt(p_Stream.size());
        m_Headers.append(0);
        for (;;) {
            stream.next_out = reinterpret_cast<Bytef *>(output.data());
            stream.avail_out = uInt(output.size());
            const int result = inflate(&stream, Z_BLOCK);
            m_OutputSize += output.size() - qint64(stream.avail_out);
            if (result == Z_STREAM_END) {
                m_Complete = true;
                break;
            }
            if (result != Z_OK)
                break;
            if (stream.data_type & 128) {
                const qint64 bit = qint64(p_Stream.size() - qint64(stream.avail_in)) * 8 - (stream.data_type & 7);
                if (stream.data_type & 64)
                    m_EndBit = bit;
                else
                    m_Headers.append(bit);
            } else if (stream.avail_in == 0 && stream.avail_out != 0) {
                break; // cut: zlib waits for more
            }
        }
        inflateEnd(&stream);
    }
};
