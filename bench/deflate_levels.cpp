// The deflate levels side by side on the given files: each file is cut into blocks and joined as
// the package does, at every libdeflate level, against zlib's level 6 over the whole file (what
// zip -6 writes). Prints the total size and its ratio to zlib -6, and the processor time.
#include "ParallelDeflate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <zlib.h>

#include <ctime>

namespace
{
double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

qint64 zlibSize(const QByteArray &p_Data)
{
    z_stream stream = {};
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray output(int(deflateBound(&stream, uLong(p_Data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p_Data.constData()));
    stream.avail_in = uInt(p_Data.size());
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = uInt(output.size());
    deflate(&stream, Z_FINISH);
    const qint64 size = qint64(stream.total_out);
    deflateEnd(&stream);
    return size;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QList<QByteArray> files;
    for (const QString &path : app.arguments().mid(1)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            QTextStream(stderr) << "cannot read " << path << "\n";
            return 1;
        }
        files << file.readAll();
    }
    double start = cpuSeconds();
    qint64 zlib = 0;
    for (const QByteArray &data : files)
        zlib += zlibSize(data);
    out << QStringLiteral("%1 %2 %3 %4\n").arg(QStringLiteral("zlib -6"), -10).arg(zlib, 12).arg(1.0, 8, 'f', 4)
               .arg(cpuSeconds() - start, 8, 'f', 2);
    for (int level = 1; level <= 12; ++level) {
        start = cpuSeconds();
        qint64 size = 0;
        for (const QByteArray &data : files) {
            int at = 0;
            do {
                const QByteArray block = data.mid(at, ParallelDeflate::kBlockSize);
                at += block.size();
                size += deflateBlock(block, at >= data.size(), level).m_Data.size();
            } while (at < data.size());
        }
        out << QStringLiteral("%1 %2 %3 %4\n").arg(QStringLiteral("level %1").arg(level), -10).arg(size, 12)
                   .arg(double(size) / double(zlib), 8, 'f', 4).arg(cpuSeconds() - start, 8, 'f', 2);
        out.flush();
    }
    return 0;
}
