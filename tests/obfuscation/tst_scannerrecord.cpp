// The scanner's outputs, pinned: texts of every kind the tests hold (planted values of every shape
// as the fuzz target plants them, its seeds, the tests' own sources, generated product logs) go
// through the obfuscator in 8-bit and UTF-16, whole and streamed in small pieces, with and without
// the residual check, and after learning; the hashes of every output and map must be those
// recorded in data/scanner_record.txt (data/scanner_record_windows.txt for the Windows build), for
// each kind of the scan's first stage the processor has. A redesign of the scan
// that changes one byte anywhere fails here.
//   OMBRION_WRITE_RECORD=<file> writes the record anew (only where a change is meant: say why).
#include "Obfuscator.h"
#include "ObfuscatorPlanting.h"
#include "StageOne.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtTest>

#include <functional>

namespace
{
// A text of a corpus: 8-bit bytes and the UTF-16 text that stands for them.
struct Text
{
    QByteArray m_Bytes;
    QString m_Units;
};

struct Corpus
{
    QString m_Name;
    ObfuscationNames m_Names;
    QVector<Text> m_Texts;
};

// A fixed sequence of pseudo-random numbers (xorshift), the same on every platform.
class Numbers
{
public:
    explicit Numbers(quint64 p_Seed) : m_State(p_Seed * 0x9E3779B97F4A7C15ull | 1) {}
    quint64 next()
    {
        m_State ^= m_State << 13;
        m_State ^= m_State >> 7;
        m_State ^= m_State << 17;
        return m_State;
    }
    int below(int p_Count) { return int(next() % quint64(p_Count)); }

private:
    quint64 m_State;
};

ObfuscationNames benchNames()
{
    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("SRV07"), QStringLiteral("srv07")};
    names.m_DnsDomain = QStringLiteral("corp");
    names.m_UserName = QStringLiteral("k.tanaka");
    names.m_NetbiosDomain = QStringLiteral("CORP");
    names.m_Macs = QVector<quint64>{0x00155D010203ull, 0x00155D010204ull};
    names.m_Addresses = QStringList{QStringLiteral("10.20.30.40")};
    return names;
}

ObfuscationNames kestrovaNames()
{
    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("WEB-PROD-17"), QStringLiteral("web-prod-17.ad.kestrova.example")};
    names.m_DnsDomain = QStringLiteral("ad.kestrova.example");
    names.m_NetbiosDomain = QStringLiteral("KESTROVA");
    names.m_UserName = QStringLiteral("mkalvani");
    names.m_Macs = QVector<quint64>{0x3C5282AABBCCull};
    names.m_Addresses = QStringList{QStringLiteral("172.20.14.7"), QStringLiteral("fe80::3e52:82ff:feaa:bbcc")};
    names.m_Words = QStringList{QStringLiteral("Project Nightjar")};
    return names;
}

// Product log lines as bench/make_logs.py writes them, with the shapes of a domain's logs mixed in.
QByteArray logText(Numbers &p_Numbers, int p_Size)
{
    static const char *const kLevels[] = {"INFO", "INFO", "DEBUG", "WARN", "ERROR"};
    static const char *const kUsers[] = {"j.mueller", "a.svensson", "svc_backup", "administrator", "k.tanaka"};
    QByteArray text;
    int second = 0;
    while (text.size() < p_Size) {
        // One number after the other, in statements of their own: the order in which the operands of
        // an expression are evaluated is the compiler's.
        const int n = p_Numbers.below(1000);
        const quint64 id = p_Numbers.next();
        const char *const user = kUsers[p_Numbers.below(5)];
        const QByteArray ip = QStringLiteral("10.%1.%2.%3")
                                  .arg(p_Numbers.below(256))
                                  .arg(p_Numbers.below(256))
                                  .arg(1 + p_Numbers.below(254))
                                  .toLatin1();
        QByteArray message;
        switch (p_Numbers.below(14)) {
        case 0:
            message = "session " + QByteArray::number(quint32(id), 16) + " opened for user " + user + " from " + ip + ":"
                      + QByteArray::number(1024 + n);
            break;
        case 1:
            message = "request " + QByteArray::number(id & 0xFFFFFFFFFFFFull, 16) + " GET /api/v2/objects/"
                      + QByteArray::number(n) + " -> 200 in " + QByteArray::number(n) + " ms";
            break;
        case 2:
            message = "certificate for srv" + QByteArray::number(int(id % 40)) + ".corp expires in "
                      + QByteArray::number(n % 400) + " days";
            break;
        case 3:
            message = "relay connection to " + ip + ":" + QByteArray::number(n + 2000) + " established (tls=1.3)";
            break;
        case 4:
            message = "copy \\\\fs" + QByteArray::number(int(id % 9)) + "\\share\\x.txt for CORP\\" + user;
            break;
        case 5:
            message = "adapter 00:15:5d:01:02:0" + QByteArray::number(int(id % 9)) + " fe80::215:5dff:fe01:"
                      + QByteArray::number(200 + n, 16) + "%12 up";
            break;
        case 6:
            message = "mail to " + QByteArray(user) + "@corp from SRV07$ at C:\\Users\\k.tanaka\\x";
            break;
        case 7:
            message = "version 10.0.17763." + QByteArray::number(n) + " build 3.2.1 job " + QByteArray::number(n)
                      + " state changed: queued -> running";
            break;
        case 8:
            message = "ldap CN=host" + QByteArray::number(n) + ",OU=Servers,DC=corp Password=S3cr" + QByteArray::number(n);
            break;
        default:
            message = "storage volume D: " + QByteArray::number(n % 100) + "% used, " + QByteArray::number(n * 97)
                      + " MB free";
            break;
        }
        second += p_Numbers.below(2);
        text += QStringLiteral("2026-12-%1 %2:%3:%4.%5 %6 [Relay] ")
                    .arg(1 + second / 86400 % 28, 2, 10, QLatin1Char('0'))
                    .arg(second / 3600 % 24, 2, 10, QLatin1Char('0'))
                    .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                    .arg(second % 60, 2, 10, QLatin1Char('0'))
                    .arg(n, 3, 10, QLatin1Char('0'))
                    .arg(QLatin1String(kLevels[p_Numbers.below(5)]), -5)
                    .toLatin1()
                + message + "\r\n";
    }
    return text;
}

QString testsFolder()
{
    return QStringLiteral(OMBRION_TESTS_DIR);
}

// The fixed texts of the record (data/scanner_corpus.qz, qCompress of "<kind> <name> <size>\n<bytes>"
// after each other): the fuzz seeds and the tests' sources as they stood when it was made, so that
// a new seed or test changes no line of the record.
QVector<Text> fixedTexts(const QByteArray &p_Kind)
{
    QFile file(testsFolder() + QStringLiteral("/obfuscation/data/scanner_corpus.qz"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = qUncompress(file.readAll());
    QVector<Text> texts;
    for (int at = 0; at < all.size();) {
        const int end = all.indexOf('\n', at);
        const QList<QByteArray> head = all.mid(at, end - at).split(' ');
        if (end < 0 || head.size() != 3)
            break;
        const int size = head.at(2).toInt();
        const QByteArray bytes = all.mid(end + 1, size);
        if (head.at(0) == p_Kind)
            texts.append({bytes, QString::fromUtf8(bytes)});
        at = end + 1 + size;
    }
    return texts;
}

QVector<Corpus> corpora()
{
    QVector<Corpus> all;
    // Planted texts as the fuzz target plants them, from fixed inputs and from its seeds.
    Corpus planted{QStringLiteral("planted"), names(), {}};
    Corpus plantedWide{QStringLiteral("planted-wide"), names(), {}};
    Numbers numbers(35);
    for (int k = 0; k < 400; ++k) {
        QByteArray input(64 + numbers.below(k % 10 == 0 ? 6000 : 1200), Qt::Uninitialized);
        for (char &c : input)
            c = char(numbers.next() >> 24);
        for (const bool wide : {false, true}) {
            Input in(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
            const PlantedText text = plantText(in, wide, false);
            (wide ? plantedWide : planted).m_Texts.append({text.m_Bytes, text.m_Units});
        }
    }
    Corpus seeds{QStringLiteral("fuzz-seeds"), names(), {}};
    Corpus seedsPlanted{QStringLiteral("fuzz-seeds-planted"), names(), {}};
    for (const Text &seed : fixedTexts("seed")) {
        seeds.m_Texts.append({seed.m_Bytes, QString::fromLatin1(seed.m_Bytes)});
        for (const bool wide : {false, true}) {
            Input in(reinterpret_cast<const uint8_t *>(seed.m_Bytes.constData()), size_t(seed.m_Bytes.size()));
            const PlantedText text = plantText(in, wide, false);
            seedsPlanted.m_Texts.append({text.m_Bytes, text.m_Units});
        }
    }
    Corpus tests{QStringLiteral("test-sources"), kestrovaNames(), fixedTexts("source")};
    Corpus testsBench{QStringLiteral("test-sources-bench-names"), benchNames(), tests.m_Texts};
    Corpus logs{QStringLiteral("logs"), benchNames(), {}};
    Numbers logNumbers(2026);
    for (const int size : {3 << 20, 200 << 10, 5000}) {
        const QByteArray text = logText(logNumbers, size);
        logs.m_Texts.append({text, QString::fromLatin1(text)});
    }
    all << planted << plantedWide << seeds << seedsPlanted << tests << testsBench << logs;
    return all;
}

QByteArray utf16le(const QString &p_Text, bool p_Mark)
{
    QByteArray bytes(p_Mark ? "\xFF\xFE" : "");
    bytes += utf16le(p_Text);
    return bytes;
}

// Through a stream in pieces of the sizes given, in turn.
QByteArray streamed(Obfuscator &p_Obfuscator, const QByteArray &p_Bytes, const QVector<int> &p_Pieces,
                    const QString &p_Name = QString())
{
    ObfuscatingStream stream(p_Obfuscator, p_Name);
    QByteArray out;
    int piece = 0;
    for (int at = 0; at < p_Bytes.size();) {
        const int size = qMin(p_Pieces.at(piece++ % p_Pieces.size()), p_Bytes.size() - at);
        out += stream.feed(QByteArray::fromRawData(p_Bytes.constData() + at, size));
        at += size;
    }
    return out + stream.finish();
}

struct Way
{
    const char *m_Name;
    std::function<QByteArray(Obfuscator &, const Text &, bool p_Big)> m_Run;
    bool m_Learn;
};

QVector<Way> ways()
{
    const QVector<int> small{1, 7, 61, 700, 4093};
    const QVector<int> bigPieces{3, 61, 700, 4093, 65537};
    return {
        {"bytes", [](Obfuscator &p_O, const Text &p_T, bool) { return p_O.obfuscate(p_T.m_Bytes); }, false},
        {"bytes-pieces",
         [=](Obfuscator &p_O, const Text &p_T, bool p_Big) { return streamed(p_O, p_T.m_Bytes, p_Big ? bigPieces : small); },
         false},
        {"units",
         [](Obfuscator &p_O, const Text &p_T, bool) { return p_O.obfuscate(p_T.m_Units).toUtf8(); }, false},
        {"units-pieces",
         [=](Obfuscator &p_O, const Text &p_T, bool p_Big) {
             return streamed(p_O, utf16le(p_T.m_Units, true), p_Big ? bigPieces : small);
         },
         false},
        {"bytes-checked",
         [](Obfuscator &p_O, const Text &p_T, bool) {
             return streamed(p_O, p_T.m_Bytes, {1 << 20}, QStringLiteral("log\\record.log"));
         },
         false},
        {"units-checked",
         [](Obfuscator &p_O, const Text &p_T, bool) {
             return streamed(p_O, utf16le(p_T.m_Units, true), {1 << 20}, QStringLiteral("log\\record16.log"));
         },
         false},
        {"bytes-learned", [](Obfuscator &p_O, const Text &p_T, bool) { return p_O.obfuscate(p_T.m_Bytes); }, true},
        {"units-learned-pieces",
         [=](Obfuscator &p_O, const Text &p_T, bool p_Big) {
             return streamed(p_O, utf16le(p_T.m_Units, false), p_Big ? bigPieces : small, QStringLiteral("x.log"));
         },
         true},
    };
}

// One line of the record: the corpus, the way, the hash of the outputs and that of the map and
// the problems.
QByteArray recordLine(const Corpus &p_Corpus, const Way &p_Way, StageOne::Kind p_Kind)
{
    Obfuscator obfuscator(p_Corpus.m_Names);
    obfuscator.setStageOne(p_Kind);
    if (p_Way.m_Learn) {
        for (const Text &text : p_Corpus.m_Texts) {
            obfuscator.learn(text.m_Bytes);
            obfuscator.learn(text.m_Units);
        }
        obfuscator.replaceLearnedEverywhere();
    }
    QCryptographicHash outputs(QCryptographicHash::Sha1);
    for (const Text &text : p_Corpus.m_Texts) {
        const QByteArray out = p_Way.m_Run(obfuscator, text, text.m_Bytes.size() > (1 << 20));
        outputs.addData(QByteArray::number(out.size()) + ":");
        outputs.addData(out);
    }
    QCryptographicHash map(QCryptographicHash::Sha1);
    map.addData(obfuscator.mapText());
    map.addData(obfuscator.problems().join(QLatin1Char('\n')).toUtf8());
    map.addData(QByteArray::number(obfuscator.residualReplaced()));
    return p_Corpus.m_Name.toLatin1() + ' ' + p_Way.m_Name + ' ' + outputs.result().toHex() + ' '
           + map.result().toHex();
}

// Windows reads 8-bit text in its code page beside UTF-8, so that texts with bytes of 0x80 or more
// have a record of their own there, made by the same code under Wine.
QString recordPath()
{
    const bool windows = QSysInfo::kernelType() == QLatin1String("winnt");
    return testsFolder() + QStringLiteral("/obfuscation/data/scanner_record%1.txt").arg(windows ? "_windows" : "");
}
} // namespace

class TestScannerRecord : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void record_data();
    void record();

private:
    QVector<Corpus> m_Corpora;
    QMap<QByteArray, QByteArray> m_Recorded; // "<corpus> <way>" -> the line
};

void TestScannerRecord::initTestCase()
{
    m_Corpora = corpora();
    for (const Corpus &corpus : qAsConst(m_Corpora))
        QVERIFY2(!corpus.m_Texts.isEmpty(), qPrintable(corpus.m_Name + QStringLiteral(": no texts found")));
    const QString out = qEnvironmentVariable("OMBRION_WRITE_RECORD");
    if (!out.isEmpty()) {
        QFile file(out);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("# corpus way sha1-of-outputs sha1-of-map-and-problems (tst_scannerrecord)\n");
        for (const Corpus &corpus : qAsConst(m_Corpora)) {
            for (const Way &way : ways())
                file.write(recordLine(corpus, way, StageOne::Kind::Bytewise) + '\n');
        }
    }
    QFile file(recordPath());
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(recordPath()));
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (line.startsWith('#') || fields.size() != 4)
            continue;
        m_Recorded.insert(fields.at(0) + ' ' + fields.at(1), line);
    }
}

void TestScannerRecord::record_data()
{
    QTest::addColumn<int>("corpus");
    QTest::addColumn<int>("way");
    QTest::addColumn<int>("kind");
    const QVector<Way> all = ways();
    for (const StageOne::Kind kind : StageOne::available()) {
        for (int c = 0; c < m_Corpora.size(); ++c) {
            for (int w = 0; w < all.size(); ++w) {
                QTest::addRow("%s %s %s", StageOne::name(kind), qPrintable(m_Corpora.at(c).m_Name), all.at(w).m_Name)
                    << c << w << int(kind);
            }
        }
    }
}

void TestScannerRecord::record()
{
    QFETCH(int, corpus);
    QFETCH(int, way);
    QFETCH(int, kind);
    const Corpus &c = m_Corpora.at(corpus);
    const Way w = ways().at(way);
    const QByteArray line = recordLine(c, w, StageOne::Kind(kind));
    const QByteArray key = c.m_Name.toLatin1() + ' ' + w.m_Name;
    QVERIFY2(m_Recorded.contains(key), key.constData());
    QCOMPARE(line, m_Recorded.value(key));
}

QTEST_GUILESS_MAIN(TestScannerRecord)
#include "tst_scannerrecord.moc"
