// Times the 8-bit path of the obfuscator over log files, fed in 1 MiB pieces as the package
// writer streams them; the files are read into memory first so that only the scanning counts.
// Three passes, each with a fresh obfuscator; the best one tells the speed. The speed by processor
// time is given too: on a busy machine it says more than the wall clock. With --checked, each file
// streams as a named entry does in the package, through the residual check too.
//   obfuscate_speed [--checked] <file>...      (bench/make_logs.py writes suitable files)
#include "Obfuscator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QVector>

#include <cstdio>
#include <ctime>

namespace
{
// Three passes, each with a fresh obfuscator, fed in 1 MiB pieces; prints each and the best.
void timePasses(const ObfuscationNames &p_Names, const QVector<QByteArray> &p_Contents, qint64 p_Total, bool p_Checked)
{
    constexpr int kPiece = 1 << 20;
    double best = 0;
    double bestByCpu = 0;
    for (int pass = 1; pass <= 3; ++pass) {
        Obfuscator obfuscator(p_Names);
        qint64 written = 0;
        QElapsedTimer timer;
        timer.start();
        const std::clock_t cpuStart = std::clock();
        for (int i = 0; i < p_Contents.size(); ++i) {
            const QByteArray &content = p_Contents.at(i);
            ObfuscatingStream stream(obfuscator, p_Checked ? QStringLiteral("log\\%1.log").arg(i) : QString());
            for (int at = 0; at < content.size(); at += kPiece) {
                const int size = qMin(kPiece, content.size() - at);
                written += stream.feed(QByteArray::fromRawData(content.constData() + at, size)).size();
            }
            written += stream.finish().size();
        }
        const double cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const double speed = double(p_Total) / seconds / 1e6;
        const double speedByCpu = double(p_Total) / cpuSeconds / 1e6;
        best = qMax(best, speed);
        bestByCpu = qMax(bestByCpu, speedByCpu);
        std::printf("pass %d: %.1f MiB in %.3f s, %.0f MB/s (%.0f MB/s by processor time); %.1f MiB written, "
                    "map of %d lines\n",
                    pass, double(p_Total) / 1048576.0, seconds, speed, speedByCpu,
                    double(written) / 1048576.0, int(obfuscator.mapText().count('\n')));
    }
    std::printf("best: %.0f MB/s (%.0f MB/s by processor time)\n", best, bestByCpu);
}
} // namespace

int main(int argc, char **argv)
{
    const bool checked = argc > 1 && qstrcmp(argv[1], "--checked") == 0;
    if (argc < 2 + int(checked)) {
        std::fprintf(stderr, "usage: obfuscate_speed [--checked] <file>...\n");
        return 2;
    }
    QVector<QByteArray> contents;
    qint64 total = 0;
    for (int i = 1 + int(checked); i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: %s\n", argv[i], qPrintable(file.errorString()));
            return 1;
        }
        contents << file.readAll();
        total += contents.last().size();
    }

    // The names bench/make_logs.py writes: hosts "srvNN.corp", user "k.tanaka" among others.
    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("SRV07"), QStringLiteral("srv07")};
    names.m_DnsDomain = QStringLiteral("corp");
    names.m_UserName = QStringLiteral("k.tanaka");
    names.m_NetbiosDomain = QStringLiteral("CORP");
    names.m_Macs = QVector<quint64>{0x00155D010203ull, 0x00155D010204ull};

    names.m_Addresses = QStringList{QStringLiteral("10.20.30.40")};
    timePasses(names, contents, total, checked);
    return 0;
}
