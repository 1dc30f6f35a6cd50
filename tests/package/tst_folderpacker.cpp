#include "Compressed.h"
#include "FakePlatform.h"
#include "LogSelection.h"
#include "PackageReader.h"
#include "TestFiles.h"
#include "Utf16Bytes.h"
#include "ZipArchive.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <iterator>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
const QString kSecret = QStringLiteral("Hunter2SecretQ7");
const QString kHost = QStringLiteral("web-prod-17");
const QString kOtherUser = QStringLiteral("jsorensen");

// What a log line names, by what is planted.
enum class Plant { Secret, Host, OtherUser };
QString plantedValue(Plant p_Plant)
{
    return p_Plant == Plant::Secret ? kSecret : p_Plant == Plant::Host ? kHost : kOtherUser;
}
QString plantedLine(Plant p_Plant, int p_Number)
{
    const QString time = QStringLiteral("2026-11-30 08:%1:%2 INFO relay: ")
                             .arg(p_Number / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(p_Number % 60, 2, 10, QLatin1Char('0'));
    switch (p_Plant) {
    case Plant::Secret:
        return time + QStringLiteral("session token ") + kSecret + QStringLiteral(" accepted\r\n");
    case Plant::Host:
        return time + QStringLiteral("connected to ") + kHost + QStringLiteral(" on port 443\r\n");
    case Plant::OtherUser:
        return time + QStringLiteral("loaded C:\\Users\\") + kOtherUser + QStringLiteral("\\AppData\\relay.ini\r\n");
    }
    return QString();
}

enum class Kind { Bytes, Utf16LeMark, Utf16Le, Utf16BeMark, Utf16Be, Gzip, ZipStored, ZipDeflated, Binary };
const char *const kKindNames[] = {"8-bit", "UTF-16LE+mark", "UTF-16LE", "UTF-16BE+mark", "UTF-16BE",
                                  "gzip", "ZIP stored", "ZIP deflated", "binary"};

// The options of the run, and whether they cut the file.
struct Options
{
    const char *m_Name;
    bool m_Obfuscate;
    bool m_Cut;   // --logs-max-size at half the file
    bool m_Since; // --logs-since a day back: the file is new, an older one is left out
};
const Options kOptions[] = {{"plain", false, false, false},           {"--obfuscate", true, false, false},
                            {"--logs-max-size", false, true, false},  {"--obfuscate --logs-max-size", true, true, false},
                            {"--logs-since", false, false, true},     {"--obfuscate --logs-since", true, false, true}};

QByteArray encoded(const QString &p_Text, Kind p_Kind)
{
    switch (p_Kind) {
    case Kind::Utf16LeMark:
        return QByteArray("\xFF\xFE") + utf16le(p_Text);
    case Kind::Utf16Le:
        return utf16le(p_Text);
    case Kind::Utf16BeMark:
        return QByteArray("\xFE\xFF") + swapped(utf16le(p_Text));
    case Kind::Utf16Be:
        return swapped(utf16le(p_Text));
    default:
        return p_Text.toUtf8();
    }
}

// Whether p_Value stands in p_Data as 8-bit text or as UTF-16 in either byte order, in any case.
bool holds(const QByteArray &p_Data, const QString &p_Value)
{
    for (const QString &value : {p_Value, p_Value.toUpper(), p_Value.toLower()}) {
        for (const QByteArray &form : {value.toUtf8(), utf16le(value), swapped(utf16le(value))}) {
            if (p_Data.contains(form))
                return true;
        }
    }
    return false;
}

ObfuscationNames machineNames()
{
    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("WEB-PROD-17"), QStringLiteral("web-prod-17.corp.example")};
    names.m_DnsDomain = QStringLiteral("corp.example");
    names.m_UserName = QStringLiteral("svc_relay");
    return names;
}

// What the package must hold for a file, by a small rule table: the first row that matches.
enum class Outcome
{
    Text,       // its text under its own name, the planted value gone where a filter takes it
    Inflated,   // its inflated text, or its members' texts, cleaned
    Unchanged,  // byte for byte under its own name
    LeftOut,    // no entry, a problem that says why (never naming the value)
    NeverCut    // no entry; the record says it crossed the limit and is never cut
};
struct Rule
{
    int m_Kinds;   // bit mask of Kind; 0: any
    int m_Cut;     // -1: any, else whether the file is cut
    int m_Obf;     // -1: any, else whether the package is obfuscated
    int m_Secret;  // -1: any, else whether the planted value is a secret
    Outcome m_Outcome;
};
constexpr int kText = 1 << int(Kind::Bytes) | 1 << int(Kind::Utf16LeMark) | 1 << int(Kind::Utf16Le)
                      | 1 << int(Kind::Utf16BeMark) | 1 << int(Kind::Utf16Be);
constexpr int kCompressed = 1 << int(Kind::Gzip) | 1 << int(Kind::ZipStored) | 1 << int(Kind::ZipDeflated);
constexpr int kBinary = 1 << int(Kind::Binary);
const Rule kRules[] = {
    {kText, -1, -1, -1, Outcome::Text},
    {0, 1, -1, -1, Outcome::NeverCut},
    {kBinary, 0, 1, -1, Outcome::LeftOut},
    {kBinary, 0, 0, 1, Outcome::LeftOut},
    {kBinary, 0, 0, 0, Outcome::Unchanged},
    {kCompressed, 0, 1, -1, Outcome::Inflated},
    {kCompressed, 0, 0, 1, Outcome::Inflated},
    {kCompressed, 0, 0, 0, Outcome::Unchanged},
};
Outcome outcome(Kind p_Kind, bool p_Cut, bool p_Obfuscate, bool p_Secret)
{
    for (const Rule &rule : kRules) {
        if ((rule.m_Kinds == 0 || rule.m_Kinds & (1 << int(p_Kind))) && (rule.m_Cut < 0 || rule.m_Cut == p_Cut)
            && (rule.m_Obf < 0 || rule.m_Obf == p_Obfuscate) && (rule.m_Secret < 0 || rule.m_Secret == p_Secret))
            return rule.m_Outcome;
    }
    return Outcome::LeftOut;
}
} // namespace

class TestFolderPacker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void kindsOptionsAndValues_data();
    void kindsOptionsAndValues();
    void cutUtf16TailUnderObfuscation();
    void secretsInCompressedLogsOfPlainPackage();
    void compressedLogCrossingLimitIsNeverCut();
    void fifoInPlaceOfALog();
    void folderThatCannotBeListed();
    void collidingNamesAreNumbered();
    void compressedOddShapes();
    void nameThatIsNoUtf8IsRecorded();
    void sameForAnyNumberOfWorkers();

private:
    QString logFolder() const { return m_pDir->filePath(QStringLiteral("log")); }
    QString packagePath() const { return m_pDir->filePath(QStringLiteral("package.zolv")); }
    // Packs the log folder; the package read back by Python's zipfile.
    Package pack(bool p_Obfuscate, const LogLimits &p_Limits = LogLimits(), QVector<FileProblem> *p_Problems = nullptr,
                 QVector<LoggedOmission> *p_Omitted = nullptr, int p_Workers = 0,
                 QSharedPointer<Platform> p_Platform = createPlatform());

    std::unique_ptr<QTemporaryDir> m_pDir;
};

void TestFolderPacker::init()
{
    m_pDir.reset(new QTemporaryDir);
    QVERIFY(m_pDir->isValid());
    QVERIFY(QDir().mkpath(logFolder()));
}

Package TestFolderPacker::pack(bool p_Obfuscate, const LogLimits &p_Limits, QVector<FileProblem> *p_Problems,
                               QVector<LoggedOmission> *p_Omitted, int p_Workers, QSharedPointer<Platform> p_Platform)
{
    QFile::remove(packagePath());
    {
        ZipArchive archive(packagePath(), p_Platform, p_Workers);
        QSharedPointer<SecretScrubber> scrubber(new SecretScrubber);
        scrubber->addValues({kSecret});
        archive.setSecretScrubber(scrubber);
        if (p_Obfuscate)
            archive.setObfuscator(QSharedPointer<Obfuscator>(new Obfuscator(machineNames())));
        archive.setFolderLimits(p_Limits);
        archive.addFolder(logFolder(), QStringLiteral("log\\"), QStringLiteral("*"), QDirIterator::NoIteratorFlags,
                          p_Problems);
        if (p_Omitted)
            *p_Omitted = archive.folderOmissions();
        archive.close();
        if (!archive.errorString().isEmpty())
            qWarning() << archive.errorString();
    }
    return readPackage(packagePath());
}

void TestFolderPacker::kindsOptionsAndValues_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("plant");
    for (int kind = 0; kind <= int(Kind::Binary); ++kind) {
        for (int option = 0; option < int(std::size(kOptions)); ++option) {
            for (int plant = 0; plant < 3; ++plant) {
                const char *plantName = plant == 0 ? "secret" : plant == 1 ? "host" : "other user";
                QTest::addRow("%s, %s, %s", kKindNames[kind], kOptions[option].m_Name, plantName)
                    << kind << option << plant;
            }
        }
    }
}

// Every kind of file crossed with every option and what it names: the package holds what the
// rule table says, read back by Python's zipfile, nested archives too.
void TestFolderPacker::kindsOptionsAndValues()
{
    QFETCH(int, kind);
    QFETCH(int, option);
    QFETCH(int, plant);
    const Kind fileKind = Kind(kind);
    const Options &options = kOptions[option];
    const Plant planted = Plant(plant);
    const QString value = plantedValue(planted);

    QString text;
    for (int i = 0; i < 120; ++i)
        text += plantedLine(planted, i);
    QByteArray file;
    QString name = QStringLiteral("relay.log");
    QByteArray member; // the text member of a ZIP
    switch (fileKind) {
    case Kind::Gzip:
        name = QStringLiteral("relay.1.log.gz");
        file = gzip(text.toUtf8());
        break;
    case Kind::ZipStored:
    case Kind::ZipDeflated:
        name = QStringLiteral("relay_2026-11.zip");
        member = text.toUtf8();
        file = zipOf({{QStringLiteral("r2.log"), member}}, fileKind == Kind::ZipStored);
        break;
    case Kind::Binary:
        name = QStringLiteral("relay.dmp");
        file = QByteArray("MDMP\x93\xA7\0\0\x04\0\0\0", 12) + text.toUtf8() + QByteArray(64, '\0');
        break;
    default:
        file = encoded(text, fileKind);
    }
    const QString path = logFolder() + QLatin1Char('/') + name;
    writeFile(path, file);
    LogLimits limits;
    if (options.m_Cut)
        limits.m_MaxBytes = quint64(file.size() / 2);
    if (options.m_Since) {
        limits.m_Since = QDateTime::currentDateTime().addDays(-1);
        writeFile(logFolder() + QStringLiteral("/old.log"), plantedLine(planted, 0).toUtf8());
        QFile old(logFolder() + QStringLiteral("/old.log"));
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-10), QFileDevice::FileModificationTime));
    }

    QVector<FileProblem> problems;
    QVector<LoggedOmission> omitted;
    const Package package = pack(options.m_Obfuscate, limits, &problems, &omitted);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    const QByteArray entryName = ("log\\" + name).toUtf8();
    QList<QByteArray> names = package.names();
    names.removeAll("log\\old.log"); // --logs-since leaves it out
    for (const FileProblem &problem : qAsConst(problems))
        QVERIFY2(!problem.m_Reason.contains(value), qPrintable(problem.m_Reason));
    // A filter takes the value out where it is a secret (always) or a name (with --obfuscate).
    const bool goes = planted == Plant::Secret || options.m_Obfuscate;

    switch (outcome(fileKind, options.m_Cut, options.m_Obfuscate, planted == Plant::Secret)) {
    case Outcome::Text: {
        QCOMPARE(names, QList<QByteArray>{entryName});
        const QByteArray data = package.dataOf(entryName).first();
        QVERIFY(!data.isEmpty());
        QCOMPARE(holds(data, value), !goes);
        if (planted == Plant::Secret)
            QVERIFY(holds(data, QString(kSecret.size(), QLatin1Char('X'))));
        if (options.m_Cut && !goes) {
            // The tail of the file, from a line start in its encoding.
            QVERIFY(file.endsWith(data));
            const int start = file.size() - data.size();
            const bool wide = fileKind != Kind::Bytes;
            QVERIFY(!wide || start % 2 == 0);
            QCOMPARE(file.mid(start - (wide ? 2 : 1), wide ? 2 : 1),
                     wide ? encoded(QStringLiteral("\n"), fileKind).right(2) : QByteArray("\n"));
        } else if (!goes) {
            QCOMPARE(data, file);
        }
        break;
    }
    case Outcome::Inflated: {
        QList<QByteArray> texts;
        if (fileKind == Kind::Gzip) {
            QCOMPARE(names, QList<QByteArray>{"log\\relay.1.log"});
            texts = package.dataOf("log\\relay.1.log");
        } else {
            QCOMPARE(names, QList<QByteArray>{"log\\relay_2026-11.zip\\r2.log"});
            texts = package.dataOf("log\\relay_2026-11.zip\\r2.log");
        }
        QVERIFY(!holds(texts.first(), value));
        QCOMPARE(texts.first().count('\n'), text.count(QLatin1Char('\n')));
        break;
    }
    case Outcome::Unchanged: {
        QCOMPARE(names, QList<QByteArray>{entryName});
        const QByteArray data = package.dataOf(entryName).first();
        QCOMPARE(data, file);
        if (fileKind == Kind::Gzip) {
            QCOMPARE(gunzipped(data), text.toUtf8());
        } else if (fileKind != Kind::Binary) {
            // The inner ZIP still reads, every member with its CRC.
            const Package inner = readPackageData(data);
            QVERIFY2(inner.m_Valid, qPrintable(inner.m_Error));
            QCOMPARE(inner.dataOf("r2.log").value(0), member);
        }
        break;
    }
    case Outcome::LeftOut: {
        QVERIFY2(names.isEmpty(), names.join(' ').constData());
        QCOMPARE(problems.size(), 1);
        QVERIFY(problems.first().m_LeftOut);
        QCOMPARE(problems.first().m_Reason, options.m_Obfuscate ? ZipArchive::kBinaryLeftOut : ZipArchive::kSecretInBinary);
        break;
    }
    case Outcome::NeverCut: {
        QVERIFY2(names.isEmpty(), names.join(' ').constData());
        QCOMPARE(omitted.size(), 1);
        QCOMPARE(int(omitted.first().m_Reason), int(LoggedOmission::WholeOnly));
        QVERIFY(logOmissionRecord(omitted, limits).contains("left out: over --logs-max-size, and compressed or "
                                                            "binary data is never cut"));
        break;
    }
    }
}

// A UTF-16 log with a mark, mostly Japanese, cut by --logs-max-size under --obfuscate: its tail
// has no mark and too few zero bytes to be told apart, yet it is read as the file is written.
void TestFolderPacker::cutUtf16TailUnderObfuscation()
{
    QString text;
    for (int i = 0; i < 400; ++i) {
        text += QStringLiteral("2026-11-30 中継サーバーの接続を確立しました。利用者の設定を読み込みました。\r\n");
        if (i % 20 == 0)
            text += QStringLiteral("接続先 web-prod-17 、設定 C:\\Users\\jsorensen\\AppData\\relay.ini\r\n");
    }
    writeFile(logFolder() + QStringLiteral("/relay.log"), QByteArray("\xFF\xFE") + utf16le(text));
    LogLimits limits;
    limits.m_MaxBytes = 20 << 10;
    QVector<LoggedOmission> omitted;
    const Package package = pack(true, limits, nullptr, &omitted);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    const QByteArray data = package.dataOf("log\\relay.log").value(0);
    QVERIFY(data.size() > 10000);
    QVERIFY(!holds(data, kHost));
    QVERIFY(!holds(data, kOtherUser));
    QVERIFY(data.contains(utf16le(QStringLiteral("host0"))));
    QCOMPARE(omitted.size(), 1);
    QVERIFY(omitted.first().m_Packed > 0);
}

// A configuration secret in a gzip log and in ZIP logs (a stored and a deflated member) of a
// plain package: the inflated text is cleaned, no byte of compressed data is patched.
void TestFolderPacker::secretsInCompressedLogsOfPlainPackage()
{
    const QByteArray line = plantedLine(Plant::Secret, 1).toUtf8();
    writeFile(logFolder() + QStringLiteral("/relay.1.log.gz"), gzip(line.repeated(50)));
    writeFile(logFolder() + QStringLiteral("/relay_2026-11.zip"),
              zipOf({{QStringLiteral("r1.log"), QByteArray("clean\n")}, {QStringLiteral("r2.log"), line.repeated(50)}},
                    true));
    writeFile(logFolder() + QStringLiteral("/relay_2026-10.zip"),
              zipOf({{QStringLiteral("r3.log"), line.repeated(50)}}, false));
    const Package package = pack(false);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QList<QByteArray> names = package.names();
    std::sort(names.begin(), names.end());
    QCOMPARE(names, QList<QByteArray>({"log\\relay.1.log", "log\\relay_2026-10.zip\\r3.log",
                                       "log\\relay_2026-11.zip\\r1.log", "log\\relay_2026-11.zip\\r2.log"}));
    for (const PackageEntry &entry : package.m_Entries)
        QVERIFY2(!holds(entry.m_Data, kSecret), entry.m_Name.constData());
    QCOMPARE(package.dataOf("log\\relay_2026-11.zip\\r1.log").value(0), QByteArray("clean\n"));
    QCOMPARE(package.dataOf("log\\relay.1.log").value(0).size(), line.size() * 50);
}

// A gzip log that crosses --logs-max-size is never cut into data no reader opens: it is left out,
// and the record says so, with or without --obfuscate.
void TestFolderPacker::compressedLogCrossingLimitIsNeverCut()
{
    QByteArray text;
    for (int i = 0; i < 2000; ++i)
        text += "2026-11-30 08:00:00 INFO line " + QByteArray::number(i * 7919 % 10007) + '\n';
    const QByteArray compressed = gzip(text);
    writeFile(logFolder() + QStringLiteral("/relay.1.log.gz"), compressed);
    for (const bool obfuscate : {false, true}) {
        LogLimits limits;
        limits.m_MaxBytes = quint64(compressed.size() / 2);
        QVector<LoggedOmission> omitted;
        QVector<FileProblem> problems;
        const Package package = pack(obfuscate, limits, &problems, &omitted);
        QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
        QVERIFY(package.names().isEmpty());
        QVERIFY(problems.isEmpty());
        const QByteArray record = logOmissionRecord(omitted, limits);
        QVERIFY2(record.contains("relay.1.log.gz\t" + QByteArray::number(compressed.size()) + " bytes\t"), record.constData());
        QVERIFY2(record.contains("left out: over --logs-max-size, and compressed or binary data is never cut"), record.constData());
        QVERIFY(!record.contains("cut: only"));
    }
}

// A log replaced by a FIFO after the folder was listed: refused at once, with a line; the others
// are packed.
void TestFolderPacker::fifoInPlaceOfALog()
{
#ifdef Q_OS_WIN
    QSKIP("Windows folders hold no FIFOs; the Windows platform refuses what is not a disk file.");
#else
    writeFile(logFolder() + QStringLiteral("/a.log"), "first\n");
    writeFile(logFolder() + QStringLiteral("/b.log"), "second\n");
    const QString fifo = logFolder() + QStringLiteral("/a.log");
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    platform->m_ReparseTag = [&](const QString &p_Path, quint32 &p_Tag) {
        if (p_Path == fifo && QFileInfo(fifo).isFile()) {
            QFile::remove(fifo);
            if (mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
                qWarning("mkfifo failed");
        }
        p_Tag = 0;
        return false;
    };
    QVector<FileProblem> problems;
    const Package package = pack(false, LogLimits(), &problems, nullptr, 0, platform);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.names(), QList<QByteArray>{"log\\b.log"});
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems.first().m_FilePath, fifo);
    QCOMPARE(problems.first().m_Reason, QStringLiteral("It is not a regular file."));
#endif
}

// A log folder the user may not list: a problem with the system's reason, not an empty folder.
// As root permission bits stop nothing, so the folder is packed by another user.
void TestFolderPacker::folderThatCannotBeListed()
{
    writeFile(logFolder() + QStringLiteral("/a.log"), "first\n");
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    platform->m_FolderListable = [](const QString &, QString &p_Reason) {
        p_Reason = QStringLiteral("Access is denied.");
        return false;
    };
    QVector<FileProblem> problems;
    const Package package = pack(false, LogLimits(), &problems, nullptr, 0, platform);
    QVERIFY(package.names().isEmpty());
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems.first().m_Reason, QStringLiteral("the folder could not be listed: Access is denied."));

#ifndef Q_OS_WIN
    // The real platform, as a user without the right to list it.
    if (qEnvironmentVariableIsSet("OMBRION_UNLISTABLE_FOLDER")) {
        QString reason;
        const bool listable = createPlatform()->folderListable(qEnvironmentVariable("OMBRION_UNLISTABLE_FOLDER"), reason);
        QVERIFY(!listable);
        QCOMPARE(reason, QStringLiteral("Permission denied"));
        return;
    }
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (geteuid() != 0 || setpriv.isEmpty())
        QSKIP("needs root and setpriv to run as another user");
    QVERIFY(QFile::setPermissions(m_pDir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                      | QFileDevice::ExeOther | QFileDevice::ReadOther));
    QVERIFY(::chmod(QFile::encodeName(logFolder()).constData(), 0700) == 0);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMBRION_UNLISTABLE_FOLDER"), logFolder());
    child.setProcessEnvironment(environment);
    child.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                          QCoreApplication::applicationFilePath(), QStringLiteral("folderThatCannotBeListed")});
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
#endif
}

// Two files that come to one entry name: both are packed, the second numbered, and the problem
// says which file it is.
void TestFolderPacker::collidingNamesAreNumbered()
{
#ifdef Q_OS_WIN
    QSKIP("Windows file names hold no backslash");
#else
    writeFile(logFolder() + QStringLiteral("/a\\b.log"), "backslash\n");
    writeFile(logFolder() + QStringLiteral("/a_b.log"), "underscore\n");
    writeFile(logFolder() + QStringLiteral("/Relay.log"), "capital\n");
    writeFile(logFolder() + QStringLiteral("/relay.log"), "small\n");
    QVector<FileProblem> problems;
    const Package package = pack(false, LogLimits(), &problems);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.dataOf("log\\a_b.log"), QList<QByteArray>{"underscore\n"});
    QCOMPARE(package.dataOf("log\\a_b (2).log"), QList<QByteArray>{"backslash\n"});
    QCOMPARE(package.dataOf("log\\Relay.log"), QList<QByteArray>{"capital\n"});
    QCOMPARE(package.dataOf("log\\relay (2).log"), QList<QByteArray>{"small\n"});
    QCOMPARE(package.m_Entries.size(), 4);
    QCOMPARE(problems.size(), 2);
    QMap<QString, QString> packedAs;
    for (const FileProblem &problem : qAsConst(problems))
        packedAs.insert(QFileInfo(problem.m_FilePath).fileName(), problem.m_PackedAs);
    QCOMPARE(packedAs.value(QStringLiteral("a\\b.log")), QStringLiteral("log\\a_b (2).log"));
    QCOMPARE(packedAs.value(QStringLiteral("relay.log")), QStringLiteral("log\\relay (2).log"));
#endif
}

// Shapes beyond the table, in a plain package that knows a secret: UTF-16 inside gzip, a binary
// member beside a text member, gzip data that ends early, an empty gzip file, a decompression
// bomb that begins with a secret (it must be inflated to be cleaned, so the limits hold).
void TestFolderPacker::compressedOddShapes()
{
    const QString line = plantedLine(Plant::Secret, 1);
    writeFile(logFolder() + QStringLiteral("/wide.log.gz"), gzip(encoded(line.repeated(30), Kind::Utf16LeMark)));
    writeFile(logFolder() + QStringLiteral("/mixed.zip"),
              zipOf({{QStringLiteral("r.log"), line.toUtf8()},
                     {QStringLiteral("core.dmp"), QByteArray("MDMP\0\0", 6) + line.toUtf8()}},
                    false));
    const QByteArray whole = gzip(line.repeated(300).toUtf8());
    writeFile(logFolder() + QStringLiteral("/short.log.gz"), whole.left(whole.size() / 2));
    writeFile(logFolder() + QStringLiteral("/empty.log.gz"), QByteArray());
    writeFile(logFolder() + QStringLiteral("/bomb.log.gz"), gzip(line.toUtf8() + QByteArray(100 << 20, 'a')));
    QVector<FileProblem> problems;
    const Package package = pack(false, LogLimits(), &problems);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QList<QByteArray> names = package.names();
    std::sort(names.begin(), names.end());
    QCOMPARE(names, QList<QByteArray>({"log\\empty.log.gz", "log\\mixed.zip\\r.log", "log\\wide.log"}));
    const QByteArray wide = package.dataOf("log\\wide.log").first();
    QVERIFY(wide.startsWith("\xFF\xFE"));
    QVERIFY(!holds(wide, kSecret));
    QVERIFY(wide.contains(utf16le(QString(kSecret.size(), QLatin1Char('X')))));
    QVERIFY(!holds(package.dataOf("log\\mixed.zip\\r.log").first(), kSecret));
    QMap<QString, QString> reasons;
    for (const FileProblem &problem : qAsConst(problems)) {
        QVERIFY(!problem.m_Reason.contains(kSecret));
        reasons.insert(QFileInfo(problem.m_FilePath).fileName(), problem.m_Reason);
    }
    QCOMPARE(reasons.keys(), QStringList({"bomb.log.gz", "core.dmp", "short.log.gz"}));
    QVERIFY(reasons.value(QStringLiteral("bomb.log.gz")).contains(QLatin1String("inflates to more than")));
    QCOMPARE(reasons.value(QStringLiteral("core.dmp")), ZipArchive::kSecretInBinary);
    QVERIFY(reasons.value(QStringLiteral("short.log.gz")).contains(QLatin1String("could not be checked for secret values")));
}

// A log whose name is not UTF-8, which Qt's listing never shows: recorded, with its bytes escaped.
void TestFolderPacker::nameThatIsNoUtf8IsRecorded()
{
#ifdef Q_OS_WIN
    QSKIP("Windows names are UTF-16 and always listed");
#else
    writeFile(logFolder() + QStringLiteral("/good.log"), "good\n");
    const QByteArray raw = QFile::encodeName(logFolder()) + "/relay-\xFF\xFE.log";
    const int descriptor = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    QVERIFY(descriptor >= 0);
    QCOMPARE(::write(descriptor, "bad\n", 4), ssize_t(4));
    ::close(descriptor);
    // Neither a hidden one nor one the pattern does not take.
    for (const QByteArray &other : {QByteArray("/.hidden-\xFF.log"), QByteArray("/nodot-\xFF")})
        ::close(::open((QFile::encodeName(logFolder()) + other).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    QVector<FileProblem> problems;
    QFile::remove(packagePath());
    {
        ZipArchive archive(packagePath());
        archive.addFolder(logFolder(), QStringLiteral("log\\"), QStringLiteral("*.*"), QDirIterator::NoIteratorFlags,
                          &problems);
    }
    const Package package = readPackage(packagePath());
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.names(), QList<QByteArray>{"log\\good.log"});
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems.first().m_FilePath, logFolder() + QStringLiteral("/relay-%FF%FE.log"));
    QVERIFY(!problems.first().m_LeftOut); // a file that could not be read: a failure
    QVERIFY(problems.first().m_Reason.contains(QLatin1String("not valid UTF-8")));
#endif
}

// The package does not depend on the number of deflate workers: every kind, the inflated and
// the unchanged ones, plain and obfuscated.
void TestFolderPacker::sameForAnyNumberOfWorkers()
{
    QString text;
    for (int i = 0; i < 30000; ++i)
        text += plantedLine(Plant(i % 3), i);
    writeFile(logFolder() + QStringLiteral("/relay.log"), text.toUtf8());
    writeFile(logFolder() + QStringLiteral("/wide.log"), encoded(text.left(100000), Kind::Utf16LeMark));
    writeFile(logFolder() + QStringLiteral("/relay.1.log.gz"), gzip(text.toUtf8()));
    writeFile(logFolder() + QStringLiteral("/relay.zip"), zipOf({{QStringLiteral("r.log"), text.toUtf8()}}, false));
    writeFile(logFolder() + QStringLiteral("/clean.zip"), zipOf({{QStringLiteral("r.log"), "clean\n"}}, true));
    for (const bool obfuscate : {false, true}) {
        QList<QByteArray> packages;
        QList<QList<QByteArray>> entries;
        for (const int workers : {1, 3, 8}) {
            const Package package = pack(obfuscate, LogLimits(), nullptr, nullptr, workers);
            QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
            QList<QByteArray> all;
            for (const PackageEntry &entry : package.m_Entries)
                all << entry.m_Name << entry.m_Data;
            entries << all;
            QFile file(packagePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            packages << file.readAll();
        }
        QCOMPARE(entries.at(1), entries.at(0));
        QCOMPARE(entries.at(2), entries.at(0));
        // The run's own id stands in an obfuscated package's comment; a plain one is the same to the byte.
        if (!obfuscate) {
            QVERIFY(packages.at(1) == packages.at(0));
            QVERIFY(packages.at(2) == packages.at(0));
        }
    }
}

QTEST_MAIN(TestFolderPacker)

#include "tst_folderpacker.moc"
