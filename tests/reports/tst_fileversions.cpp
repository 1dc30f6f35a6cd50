/*
 * Checks how executable versions are found and printed, with registry values and version answers
 * supplied by a fake platform. One test builds the whole report from two install folders, which
 * must exist on disk and are therefore created in a temporary directory. The other writes a single
 * line for one path and then reads the same version through getFileVersion, so that text and
 * return value are held to the same outcome.
 */
#include "FakePlatform.h"
#include "FileVersionsReport.h"

#include <QTemporaryDir>
#include <QtTest>

// Lets QVariant carry the struct, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(FileVersionQuery)

namespace
{
const QString kProductKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Ombrion\\InstallDir");
const QString kManagerKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Ombrion-SA\\InstallDir");

FileVersionQuery versionAnswer(quint16 p_Major, quint16 p_Minor, quint16 p_Build, quint16 p_Revision)
{
    FileVersionQuery query;
    query.m_Stage = FileVersionQuery::Queried;
    query.m_Length = 52;
    query.m_Signature = 0xFEEF04BD;
    query.m_FileVersionMS = quint32(p_Major) << 16 | p_Minor;
    query.m_FileVersionLS = quint32(p_Build) << 16 | p_Revision;
    return query;
}
} // namespace

class TestFileVersions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void report_data();
    void report();
    void versionLine_data();
    void versionLine();

private:
    // One directory serves the whole run, since Qt Test uses a single object for all test
    // functions.
    QTemporaryDir m_Dir;
    QString m_Product;
    QString m_Manager;
};

// Qt Test calls this before each data row, so the folders are usually there already; mkpath also
// returns true for an existing folder.
void TestFileVersions::init()
{
    m_Product = m_Dir.filePath(QStringLiteral("Program Files/Veltrane/Ombrion"));
    m_Manager = m_Dir.filePath(QStringLiteral("Program Files/Veltrane/Ombrion-SA"));
    QVERIFY(QDir().mkpath(m_Product));
    QVERIFY(QDir().mkpath(m_Manager));
}

// Qt Test fills the table before init runs for its rows, so m_Product may still be empty here. The
// rows therefore use placeholder words, which report() turns into real paths.
void TestFileVersions::report_data()
{
    QTest::addColumn<QString>("productDir"); // "product", "manager", "missing", "" or a name
    QTest::addColumn<QString>("managerDir");
    QTest::addColumn<QByteArray>("report");

    // The manager folder exists but no answer is registered for its executable, so its line is
    // still written, with the failure text.
    QTest::newRow("both installed") << "product" << "manager"
        << QByteArray("  Ombrion.exe              : 2.3.0.117\n"
                      "  OmbrionAdmin.exe         : 2.3.0.117\n"
                      "\n"
                      "  OmbrionAdminSA.exe       : <Failed to retrieve version info!>\n"
                      "\n");
    // An empty registry value drops the whole group, including the blank line that would end it.
    // The next row expects the same for a folder that is not on disk.
    QTest::newRow("only the manager") << "" << "manager"
        << QByteArray("  OmbrionAdminSA.exe       : <Failed to retrieve version info!>\n\n");
    QTest::newRow("folder does not exist") << "missing" << "manager"
        << QByteArray("  OmbrionAdminSA.exe       : <Failed to retrieve version info!>\n\n");
    QTest::newRow("nothing installed") << "" << "missing" << QByteArray();
    // The value expands to m_Product followed by "/../Ombrion". It must be reduced to m_Product
    // again, or the answers registered under that path would not be found.
    QTest::newRow("relative folder names made absolute") << "product/../Ombrion" << ""
        << QByteArray("  Ombrion.exe              : 2.3.0.117\n"
                      "  OmbrionAdmin.exe         : 2.3.0.117\n"
                      "\n");
}

void TestFileVersions::report()
{
    QFETCH(QString, productDir);
    QFETCH(QString, managerDir);
    QFETCH(QByteArray, report);

    // Takes the name by value because replace() edits it in place. An empty name passes through
    // unchanged and stands for a product that is not installed.
    const auto folder = [this](QString p_Name) {
        if (p_Name == QLatin1String("missing"))
            return m_Dir.filePath(QStringLiteral("not installed"));
        p_Name.replace(QLatin1String("product"), m_Product).replace(QLatin1String("manager"), m_Manager);
        return p_Name;
    };
    FakePlatform platform;
    platform.m_Registry.insert(kProductKey, folder(productDir));
    platform.m_Registry.insert(kManagerKey, folder(managerDir));
    platform.m_FileVersions.insert(m_Product + QStringLiteral("/Ombrion.exe"), versionAnswer(2, 3, 0, 117));
    platform.m_FileVersions.insert(m_Product + QStringLiteral("/OmbrionAdmin.exe"), versionAnswer(2, 3, 0, 117));

    // In the loop below, mid(12) drops the first 12 characters of a recorded call and leaves the
    // path.
    QCOMPARE(fileVersionsReport(platform), report);
    // Each line is written whether or not the file exists: the platform is asked by full path.
    for (const QString &call : qAsConst(platform.m_Calls))
        QVERIFY2(QFileInfo(call.mid(12)).isAbsolute() && !call.contains(QLatin1String("..")), qPrintable(call));
}

void TestFileVersions::versionLine_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<FileVersionQuery>("answer");
    QTest::addColumn<QByteArray>("line");

    const QByteArray failed = ": <Failed to retrieve version info!>\n";
    QTest::newRow("no leading zeros") << "Ombrion.exe" << versionAnswer(10, 0, 0, 1)
                                      << QByteArray("  Ombrion.exe              : 10.0.0.1\n");
    QTest::newRow("largest parts") << "Ombrion.exe" << versionAnswer(65535, 65535, 65535, 65535)
                                   << QByteArray("  Ombrion.exe              : 65535.65535.65535.65535\n");
    // The name column is 25 wide: this name fills it, so the colon follows at once. The next row
    // is one character longer and must push the colon right instead of being cut.
    QTest::newRow("name of 25 characters") << "ABCDEFGHIJKLMNOPQRSTU.exe" << versionAnswer(1, 2, 3, 4)
                                           << QByteArray("  ABCDEFGHIJKLMNOPQRSTU.exe: 1.2.3.4\n");
    QTest::newRow("name of 26 characters") << "ABCDEFGHIJKLMNOPQRSTUV.exe" << versionAnswer(1, 2, 3, 4)
                                           << QByteArray("  ABCDEFGHIJKLMNOPQRSTUV.exe: 1.2.3.4\n");

    FileVersionQuery answer;
    answer.m_Stage = FileVersionQuery::SizeFailed;
    QTest::newRow("no version resource") << "Ombrion.exe" << answer << "  Ombrion.exe              " + failed;
    answer.m_Stage = FileVersionQuery::InfoFailed;
    QTest::newRow("resource unreadable") << "Ombrion.exe" << answer << "  Ombrion.exe              " + failed;
    answer.m_Stage = FileVersionQuery::QueryFailed;
    QTest::newRow("no root block") << "Ombrion.exe" << answer << "  Ombrion.exe              " + failed;
    // Starts again from a valid answer, so the length alone causes the failure. Both 51 and 56 are
    // refused, so a block that is too long is no better than one too short.
    answer = versionAnswer(1, 2, 3, 4);
    answer.m_Length = 51;
    QTest::newRow("root block of 51 bytes") << "Ombrion.exe" << answer << "  Ombrion.exe              " + failed;
    answer.m_Length = 56;
    QTest::newRow("root block of 56 bytes") << "Ombrion.exe" << answer << "  Ombrion.exe              " + failed;
    // Restores the length to 52; with 56 still set, the row would fail before proving anything
    // about the signature.
    answer = versionAnswer(1, 2, 3, 4);
    answer.m_Signature = 0xFEEF04BC;
    QTest::newRow("wrong signature") << "Ombrion.exe" << answer << "  Ombrion.exe              " + failed;
}

void TestFileVersions::versionLine()
{
    QFETCH(QString, fileName);
    QFETCH(FileVersionQuery, answer);
    QFETCH(QByteArray, line);

    const QString path = m_Product + QLatin1Char('/') + fileName;
    FakePlatform platform;
    platform.m_FileVersions.insert(path, answer);
    QByteArray text;
    {
        // The inner scope destroys the stream, which flushes its buffer into text before the
        // comparison.
        QTextStream stream(&text, QIODevice::WriteOnly);
        writeFileVersion(platform, stream, path);
    }
    QCOMPARE(text, line);

    // No row has 7 as a version part, so the sevens show whether a failed call left its output
    // arguments alone.
    quint32 parts[4] = {7, 7, 7, 7};
    const bool ok = getFileVersion(platform, path, parts[0], parts[1], parts[2], parts[3]);
    // Success is derived from the expected line, so the table needs no separate column for it.
    QCOMPARE(ok, !line.endsWith("<Failed to retrieve version info!>\n"));
    if (!ok)
        QCOMPARE(QVector<quint32>(parts, parts + 4), (QVector<quint32>{7, 7, 7, 7}));
}

QTEST_GUILESS_MAIN(TestFileVersions)
#include "tst_fileversions.moc"
