/*
 * Produces compressed bytes for tests in memory: a single gzip member straight from zlib, and a
 * ZIP that minizip writes to a temporary file, which is then read back whole.
 */
#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include <minizip/zip.h>
#include <zlib.h>

// gzip data of p_Data, one member.
inline QByteArray gzip(const QByteArray &p_Data)
{
    z_stream stream = {};
    // Adding 16 to the window bits of 15 makes zlib wrap the data in a gzip header and trailer
    // instead of its own format.
    deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // Sized from deflateBound so that one deflate call with Z_FINISH can take all the input;
    // total_out then cuts the spare bytes.
    QByteArray out(int(deflateBound(&stream, uLong(p_Data.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p_Data.constData()));
    stream.avail_in = uInt(p_Data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// A ZIP file of the members, stored (method 0) or deflated, written by minizip on its own, not
// through the package's writer.
inline QByteArray zipOf(const QVector<QPair<QString, QByteArray>> &p_Members, bool p_Stored)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("members.zip"));
    zipFile zip = zipOpen64(path.toUtf8().constData(), APPEND_STATUS_CREATE);
    for (const auto &member : p_Members) {
        zip_fileinfo info = {};
        info.dosDate = 0x5B7E4000; // 2025-11-30
        zipOpenNewFileInZip64(zip, member.first.toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                              p_Stored ? 0 : Z_DEFLATED, p_Stored ? 0 : Z_DEFAULT_COMPRESSION, 0);
        zipWriteInFileInZip(zip, member.second.constData(), unsigned(member.second.size()));
        zipCloseFileInZip(zip);
    }
    // Closing writes the central directory, so the file is complete only after this.
    zipClose(zip, nullptr);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}
