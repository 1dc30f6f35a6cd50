#include "Compressed.h"
#include "PackageReader.h"
#include "TestFiles.h"
#include "Utf16Bytes.h"
#include "ZipArchive.h"

#include <QTemporaryDir>
#include <QtTest>

namespace
{
ObfuscationNames names()
{
    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("SRV01"), QStringLiteral("srv01.corp.example")};
    names.m_DnsDomain = QStringLiteral("corp.example");
    names.m_UserName = QStringLiteral("jsmith");
    return names;
}

// The values planted in every file, and the line that holds them.
const QStringList kSecrets{QStringLiteral("SRV01"), QStringLiteral("10.44.3.9"), QStringLiteral("jsmith"),
                           QStringLiteral("db7")};
const QString kLine = QStringLiteral("2026-11-30 08:00:01 INFO SRV01 user jsmith from 10.44.3.9 via \\\\db7\\logs\r\n");

// Whether any planted value stands in p_Data, as 8-bit text or as UTF-16 in either byte order.
QString leaked(const QByteArray &p_Data)
{
    // The search is case-sensitive and stops at the first hit. An empty result means that nothing
    // was found, so an entry of kSecrets must not be empty.
    for (const QString &secret : kSecrets) {
        for (const QByteArray &form : {secret.toLatin1(), utf16(secret, false), utf16(secret, true)}) {
            if (p_Data.contains(form))
                return secret;
        }
    }
    return QString();
}
} // namespace

class TestLogFileKinds : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void obfuscatedByContent();
    void plainByteForByte();

private:
    QString logFolder() const { return m_Dir.filePath(QStringLiteral("log")); }
    QString packagePath() const { return m_Dir.filePath(QStringLiteral("package.zolv")); }

    QTemporaryDir m_Dir;
    QMap<QString, QByteArray> m_Files;
};

// A log folder as a server has it: the current log, rotated ones compressed with gzip and ZIP, a
// crash dump, UTF-16 logs without a mark and big-endian, and a decompression bomb.
void TestLogFileKinds::init()
{
    // QtTest runs init() before each test function, while m_Dir lives as long as the test object,
    // so the folder and the map are emptied first.
    QVERIFY(m_Dir.isValid());
    QDir(logFolder()).removeRecursively();
    m_Files.clear();
    const QByteArray text = kLine.repeated(50).toLatin1();
    m_Files[QStringLiteral("relay.log")] = text;
    m_Files[QStringLiteral("relay.2026-11-29.log.gz")] = gzip(text);
    // Two gzip members one after the other, as "cat a.gz b.gz" makes.
    m_Files[QStringLiteral("relay.2026-11-28.gz")] = gzip(text) + gzip(text);
    {
        // Built beside the log folder, not in it, so that inner.zip is not packed under its own
        // name. The block ends the archive's life before its bytes are read back.
        ZipArchive inner(m_Dir.filePath(QStringLiteral("inner.zip")));
        QVERIFY(inner.addText(text, QStringLiteral("relay.2026-11.log")));
        QVERIFY(inner.addText(gzip(text), QStringLiteral("old/relay.2026-10.log.gz")));
        // The length is passed because the data holds NUL bytes, at which QByteArray would
        // otherwise stop. This puts a binary file inside the ZIP as well as beside it.
        QVERIFY(inner.addText(QByteArray("MDMP\x93\xA7\0\0", 8) + utf16(QStringLiteral("jsmith"), false), QStringLiteral("core.dmp")));
    }
    QFile inner(m_Dir.filePath(QStringLiteral("inner.zip")));
    QVERIFY(inner.open(QIODevice::ReadOnly));
    m_Files[QStringLiteral("relay_service.2026-11.zip")] = inner.readAll();
    m_Files[QStringLiteral("crash.dmp")] = QByteArray("MDMP\x93\xA7\0\0\x04\0\0\0", 12) + utf16(kLine, false)
                                           + QByteArray(64, '\0');
    m_Files[QStringLiteral("wide.log")] = utf16(kLine.repeated(20), false);
    m_Files[QStringLiteral("java.log")] = QByteArray("\xFE\xFF") + utf16(kLine.repeated(20), true);
    // 100 << 20 is 104857600 bytes. Deflate shrinks a run of one letter to about a thousandth, so
    // the file is small on disk and large only once inflated.
    m_Files[QStringLiteral("bomb.log.gz")] = gzip(QByteArray(100 << 20, 'a'));
    for (auto it = m_Files.cbegin(); it != m_Files.cend(); ++it)
        writeFile(logFolder() + QLatin1Char('/') + it.key(), it.value());
}

void TestLogFileKinds::obfuscatedByContent()
{
    QVector<FileProblem> problems;
    {
        ZipArchive archive(packagePath());
        archive.setObfuscator(QSharedPointer<Obfuscator>(new Obfuscator(names())));
        // Leaving files out makes addFolder() return false, yet the archive's own error string has
        // to stay empty: the reasons arrive in problems, and the package is still finished.
        QVERIFY(!archive.addFolder(logFolder(), QStringLiteral("log\\"), QStringLiteral("*"),
                                   QDirIterator::NoIteratorFlags, &problems));
        archive.close();
        QVERIFY2(archive.errorString().isEmpty(), qPrintable(archive.errorString()));
    }
    // Read back by Python's zipfile (minizip's unzip under Wine): every entry opens whole.
    const Package package = readPackage(packagePath());
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QStringList names;
    for (const PackageEntry &entry : package.m_Entries) {
        names << QString::fromUtf8(entry.m_Name);
        const QString secret = leaked(entry.m_Data);
        QVERIFY2(secret.isEmpty(), qPrintable(secret + QStringLiteral(" in ") + names.last()));
        // An entry robbed of its text would pass the leak check too. The replacement "host0" has
        // to be there, in 8-bit text or in UTF-16 of either byte order.
        QVERIFY2(entry.m_Data.contains("host0") || entry.m_Data.contains(utf16(QStringLiteral("host0"), false))
                     || entry.m_Data.contains(utf16(QStringLiteral("host0"), true)),
                 qPrintable(names.last()));
    }
    names.sort();
    // The .gz ending goes because the entry holds the inflated text, and a ZIP becomes a folder
    // named after it, with "old/" turned into "old\". Both dumps and the bomb are absent.
    QCOMPARE(names, QStringList({"log\\java.log", "log\\relay.2026-11-28", "log\\relay.2026-11-29.log", "log\\relay.log",
                                 "log\\relay_service.2026-11.zip\\old\\relay.2026-10.log",
                                 "log\\relay_service.2026-11.zip\\relay.2026-11.log", "log\\wide.log"}));
    // UTF-16 stays UTF-16 in its own byte order; two gzip members are one text.
    QVERIFY(package.dataOf("log\\java.log").first().startsWith("\xFE\xFF\0" "2"));
    QVERIFY(package.dataOf("log\\wide.log").first().startsWith("2\0" "0\0"));
    // Measured against relay.log because the replacements change the length of the text; the same
    // 50 lines twice must give exactly double.
    QCOMPARE(package.dataOf("log\\relay.2026-11-28").first().size(), 2 * package.dataOf("log\\relay.log").first().size());

    // What was left out, and why.
    QMap<QString, QString> reasons;
    for (const FileProblem &problem : qAsConst(problems)) {
        QVERIFY2(problem.m_LeftOut, qPrintable(problem.m_Reason));
        reasons.insert(QFileInfo(problem.m_FilePath).fileName(), problem.m_Reason);
    }
    // QMap returns its keys sorted, so the order of the reports does not matter. core.dmp comes
    // from inside the ZIP and is reported by its own name.
    QCOMPARE(reasons.keys(), QStringList({"bomb.log.gz", "core.dmp", "crash.dmp"}));
    QVERIFY(reasons.value(QStringLiteral("crash.dmp")).contains(QLatin1String("binary")));
    QVERIFY(reasons.value(QStringLiteral("bomb.log.gz")).contains(QLatin1String("inflates to more than")));
}

// Without obfuscation every file goes in byte for byte, whatever it holds.
void TestLogFileKinds::plainByteForByte()
{
    {
        ZipArchive archive(packagePath());
        QVERIFY(archive.addFolder(logFolder(), QStringLiteral("log\\"), QStringLiteral("*"), QDirIterator::NoIteratorFlags));
        archive.close();
    }
    const Package package = readPackage(packagePath());
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.m_Entries.size(), m_Files.size());
    // value(0) gives an empty array when an entry is missing, so the comparison fails instead of
    // reading past the end of a list.
    for (auto it = m_Files.cbegin(); it != m_Files.cend(); ++it)
        QCOMPARE(package.dataOf(("log\\" + it.key()).toUtf8()).value(0), it.value());
}

QTEST_MAIN(TestLogFileKinds)

#include "tst_logfilekinds.moc"
