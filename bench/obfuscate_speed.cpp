// Times the 8-bit path of the obfuscator over log files, fed in 1 MiB pieces as the package
// writer streams them; the files are read into memory first so that only the scanning counts.
// Three passes, each with a fresh obfuscator; the best one tells the speed. The speed by processor
// time is given too: on a busy machine it says more than the wall clock. With --checked, each file
// streams as a named entry does in the package, through the residual check too. --digest prints
// the hashes of the output and the map, to compare two builds on the same files. --stage-one=KIND
// takes the scan's first stage of that kind (avx2, ssse3 or bytewise; default: the best the processor
// has; off: none, every unit read by the scanner), and --stage-one=all times each kind the processor
// has in turn.
//   obfuscate_speed [--checked] [--digest] [--stage-one=KIND|all|off] <file>...
//                                                          (bench/make_logs.py writes suitable files)
#include "Obfuscator.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QVector>

#include <cstdio>
#include <ctime>

namespace
{
// Three passes, each with a fresh obfuscator, fed in 1 MiB pieces; prints each and the best.
void timePasses(const ObfuscationNames &p_Names, const QVector<QByteArray> &p_Contents, qint64 p_Total, bool p_Checked,
                bool p_Digest, StageOne::Kind p_Kind)
{
    constexpr int kPiece = 1 << 20;
    double best = 0;
    double bestByCpu = 0;
    for (int pass = 1; pass <= 3; ++pass) {
        Obfuscator obfuscator(p_Names);
        obfuscator.setStageOne(p_Kind);
        qint64 written = 0;
        QCryptographicHash digest(QCryptographicHash::Sha1);
        const auto write = [&](const QByteArray &p_Out) {
            written += p_Out.size();
            if (p_Digest)
                digest.addData(p_Out);
        };
        QElapsedTimer timer;
        timer.start();
        const std::clock_t cpuStart = std::clock();
        for (int i = 0; i < p_Contents.size(); ++i) {
            const QByteArray &content = p_Contents.at(i);
            ObfuscatingStream stream(obfuscator, p_Checked ? QStringLiteral("log\\%1.log").arg(i) : QString());
            for (int at = 0; at < content.size(); at += kPiece) {
                const int size = qMin(kPiece, content.size() - at);
                write(stream.feed(QByteArray::fromRawData(content.constData() + at, size)));
            }
            write(stream.finish());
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
        if (p_Digest && pass == 1)
            std::printf("digest: output %s map %s\n", digest.result().toHex().constData(),
                        QCryptographicHash::hash(obfuscator.mapText(), QCryptographicHash::Sha1).toHex().constData());
    }
    std::printf("best%s%s: %.0f MB/s (%.0f MB/s by processor time)\n", p_Checked ? " with the residual check" : "",
                qPrintable(QStringLiteral(", stage one %1").arg(QLatin1String(StageOne::name(p_Kind)))), best,
                bestByCpu);
}
} // namespace

int main(int argc, char **argv)
{
    bool checked = false;
    bool digest = false;
    QVector<StageOne::Kind> kinds{StageOne::best()};
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (qstrcmp(argv[first], "--checked") == 0) {
            checked = true;
        } else if (qstrcmp(argv[first], "--digest") == 0) {
            digest = true;
        } else if (qstrncmp(argv[first], "--stage-one=", 12) == 0) {
            const QByteArray kind = QByteArray(argv[first] + 12);
            kinds = kind == "all" ? StageOne::available() : QVector<StageOne::Kind>();
            for (const StageOne::Kind k :
                 {StageOne::Kind::Avx2, StageOne::Kind::Ssse3, StageOne::Kind::Bytewise, StageOne::Kind::Off}) {
                if (kind == StageOne::name(k)) {
                    if (!StageOne::has(k)) {
                        std::fprintf(stderr, "obfuscate_speed: this processor has no %s\n", StageOne::name(k));
                        return 2;
                    }
                    kinds << k;
                }
            }
            if (kinds.isEmpty()) {
                first = argc;
                break;
            }
        } else {
            first = argc;
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: obfuscate_speed [--checked] [--digest] [--stage-one=avx2|ssse3|bytewise|all|off] <file>...\n");
        return 2;
    }
    QVector<QByteArray> contents;
    qint64 total = 0;
    for (int i = first; i < argc; ++i) {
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
    for (const StageOne::Kind kind : kinds)
        timePasses(names, contents, total, checked, digest, kind);
    return 0;
}
