/*
 * Checks the operating system report, its one-line description and the table of edition names, all
 * fed by a fake platform. The full report rows compare the complete text, while the description
 * rows probe where the product name, edition and width change. For those rows the description is
 * read directly and again as the first line of the full report, so the two cannot drift apart. The
 * edition table is compared with a separate list kept as text and parsed at run time.
 */
#include "FakePlatform.h"
#include "OsVersionReport.h"

#include <QtTest>

Q_DECLARE_METATYPE(OsVersionInfo)

namespace
{
// The edition texts, exactly as the product documents them.
const char *const kEditionList =
    "1 \"Ultimate\"; 2 \"Home Basic \"; 3 \"Home Premium\"; 4 \"Enterprise\"; 5 \"Home Basic N\"; "
    "6 \"Business\"; 7 \"Standard\"; 8 \"Datacenter (full)\"; 9 \"Small Business\"; "
    "10 \"Enterprise (full)\"; 11 \"Starter\"; 12 \"Datacenter (core)\"; 13 \"Standard (core)\"; "
    "14 \"Enterprise (core)\"; 15 \"Enterprise for Itanium-based Systems\"; 16 \"Business N\"; "
    "17 \"Web (full)\"; 18 \"HPC Edition\"; 19 \"Storage Server 2008 R2 Essentials\"; "
    "20 \"Storage Express\"; 21 \"Storage Standard\"; 22 \"Storage Workgroup\"; "
    "23 \"Storage Enterprise\"; 24 \"Essential Solutions\"; 25 \"Small Business Premium\"; "
    "26 \"Home Premium N\"; 27 \"Enterprise N\"; 28 \"Ultimate N\"; 29 \"Web (core)\"; "
    "30 \"Essential Business Management\"; 31 \"Essential Business Security\"; "
    "32 \"Essential Business Messaging\"; 33 \"Foundation\"; 34 \"Home Server 2011\"; "
    "35 \"without Hyper-V for Essential Solutions\"; 36 \"Standard without Hyper-V\"; "
    "37 \"Datacenter without Hyper-V (full)\"; 38 \"Enterprise without Hyper-V (full)\"; "
    "39 \"Datacenter without Hyper-V (core)\"; 40 \"Standard without Hyper-V (core)\"; "
    "41 \"Enterprise without Hyper-V (core) \"; 42 \"Hyper-V\"; 43 \"Storage Express (core)\"; "
    "44 \"Storage Standard (core)\"; 45 \"Storage Workgroup (core)\"; "
    "46 \"Storage Enterprise (core)\"; 47 \"Starter N\"; 48 \"Professional\"; "
    "49 \"Professional N\"; 50 \"Small Business 2011 Essentials\"; 51 \"SB Solutions\"; "
    "52 \"Solutions Premium \"; 53 \"Solutions Premium (core)\"; 54 \"SB Solutions EM\"; "
    "55 \"SB Solutions EM\"; 56 \"MultiPoint\"; 59 \"Essential Solution Management\"; "
    "60 \"Essential Solution Additional\"; 61 \"Essential Solution Management SVC\"; "
    "62 \"Essential Solution Additional SVC\"; 63 \"Small Business Premium (core)\"; "
    "64 \"Hyper Core V\"; 66 \"Starter E\"; 67 \"Not supported\"; 68 \"Home Premium E\"; "
    "69 \"Professional E\"; 70 \"Not supported\"; 71 \"Ultimate E\"; "
    "72 \"Enterprise (evaluation)\"; 76 \"MultiPoint Standard (full)\"; "
    "77 \"MultiPoint Premium (full)\"; 79 \"Standard (evaluation)\"; "
    "80 \"Datacenter (evaluation)\"; 84 \"Enterprise N (evaluation)\"; "
    "95 \"Storage Workgroup (evaluation)\"; 96 \"Storage Standard (evaluation)\"; "
    "98 \"Standard N\"; 99 \"Standard China\"; 100 \"Standard Single Language\"; 101 \"Standard\"; "
    "103 \"Professional with Media Center\"";

// Parses the text list into a map from code to name. Each match takes a number, a space and a
// quoted name, so 2 "Home Basic " yields code 2 with its trailing space kept. A match runs to the
// closing quote, so digits inside a name, as in code 50, are not taken for a new code.
QMap<quint32, QString> editionList()
{
    QMap<quint32, QString> editions;
    const QRegularExpression item(QStringLiteral("(\\d+) \"([^\"]*)\""));
    auto it = item.globalMatch(QLatin1String(kEditionList));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // A code listed twice would overwrite the earlier entry and lower the size that
        // editionTable checks.
        editions.insert(match.captured(1).toUInt(), match.captured(2));
    }
    return editions;
}

// Gives the fields that most rows vary. Platform id 2 is the value for which a description is
// produced; service pack and suite fields keep their defaults unless a row sets them.
OsVersionInfo version(quint32 p_Major, quint32 p_Minor, quint32 p_Build, quint8 p_ProductType)
{
    OsVersionInfo info;
    info.m_MajorVersion = p_Major;
    info.m_MinorVersion = p_Minor;
    info.m_BuildNumber = p_Build;
    info.m_PlatformId = 2;
    info.m_ProductType = p_ProductType;
    return info;
}
} // namespace

class TestOsVersion : public QObject
{
    Q_OBJECT

private slots:
    void fullReport_data();
    void fullReport();
    void description_data();
    void description();
    void editionTable();
};

void TestOsVersion::fullReport_data()
{
    QTest::addColumn<bool>("versionOk");
    QTest::addColumn<OsVersionInfo>("info");
    QTest::addColumn<quint16>("architecture");
    QTest::addColumn<bool>("productInfoOk");
    QTest::addColumn<quint32>("productCode");
    QTest::addColumn<QByteArray>("report");

    // The service pack text goes between the width and the build number. The two spaces after
    // "Windows 7" are expected: the names for versions 6.0 to 6.3 carry a trailing space of their
    // own, and the edition adds another.
    OsVersionInfo seven = version(6, 1, 7601, 1);
    seven.m_CsdVersion = QStringLiteral("Service Pack 1");
    seven.m_ServicePackMajor = 1;
    seven.m_SuiteMask = 0x0100;
    QTest::newRow("Windows 7 Professional SP1") << true << seven << quint16(9) << true << 48u
        << QByteArray("Operating System:  Windows 7  Professional, 64-bit Service Pack 1 (Build 7601)\n"
                      "Suitemask:         0x00000100 ( SINGLEUSERTS )\n"
                      "MajorVersion:      6\n"
                      "MinorVersion:      1\n"
                      "ServicePackMajor:  1\n"
                      "ServicePackMinor:  0\n"
                      "BuildNumber:       7601\n"
                      "PlatformId:        2\n"
                      "ProductType:       1 ( WORKSTATION )\n");

    // Architecture and product query would both succeed here, yet without a version the first line
    // is UNKNOWN. The remaining lines are still printed, from a zeroed structure.
    QTest::newRow("version query fails") << false << OsVersionInfo() << quint16(9) << true << 48u
        << QByteArray("Operating System:  UNKNOWN\n"
                      "Suitemask:         0x00000000 ( )\n"
                      "MajorVersion:      0\n"
                      "MinorVersion:      0\n"
                      "ServicePackMajor:  0\n"
                      "ServicePackMinor:  0\n"
                      "BuildNumber:       0\n"
                      "PlatformId:        0\n"
                      "ProductType:       0 ( UNKNOWN !! )\n");

    // The mask is 0x8110, so bits 0x0010, 0x0100 and 0x8000 must appear as TERMINAL, SINGLEUSERTS
    // and HOME_SERVER, lowest bit first. The failed product query removes the edition together
    // with its leading space.
    OsVersionInfo server = version(10, 0, 20348, 3);
    server.m_SuiteMask = 0x0110 | 0x8000;
    server.m_ServicePackMinor = 7;
    QTest::newRow("Server 2022 with suites, product query fails") << true << server << quint16(9) << false << 0u
        << QByteArray("Operating System:  Windows Server 2022, 64-bit (Build 20348)\n"
                      "Suitemask:         0x00008110 ( TERMINAL SINGLEUSERTS HOME_SERVER )\n"
                      "MajorVersion:      10\n"
                      "MinorVersion:      0\n"
                      "ServicePackMajor:  0\n"
                      "ServicePackMinor:  7\n"
                      "BuildNumber:       20348\n"
                      "PlatformId:        2\n"
                      "ProductType:       3 ( SERVER )\n");

    // With all 16 low bits set, the row fixes the name and position of every suite. Product type 2
    // shares the server names with type 3 but has its own label on the last line.
    OsVersionInfo controller = version(6, 0, 6002, 2);
    controller.m_SuiteMask = 0xFFFF;
    QTest::newRow("every suite bit, domain controller") << true << controller << quint16(0) << true << 8u
        << QByteArray("Operating System:  Windows Server 2008  Datacenter (full), 32-bit (Build 6002)\n"
                      "Suitemask:         0x0000ffff ( SMALLBUSINESS ENTERPRISE BACKOFFICE COMMUNICATIONS TERMINAL "
                      "SMALLBUSINESS_RESTRICTED EMBEDDEDNT DATACENTER SINGLEUSERTS PERSONAL BLADE "
                      "EMBEDDED_RESTRICTED SECURITY_APPLIANCE STORAGE_SERVER COMPUTE_SERVER HOME_SERVER )\n"
                      "MajorVersion:      6\n"
                      "MinorVersion:      0\n"
                      "ServicePackMajor:  0\n"
                      "ServicePackMinor:  0\n"
                      "BuildNumber:       6002\n"
                      "PlatformId:        2\n"
                      "ProductType:       2 ( DOMAIN_CONTROLLER )\n");
}

void TestOsVersion::fullReport()
{
    QFETCH(bool, versionOk);
    QFETCH(OsVersionInfo, info);
    QFETCH(quint16, architecture);
    QFETCH(bool, productInfoOk);
    QFETCH(quint32, productCode);
    QFETCH(QByteArray, report);

    // The product code is set even when its query is made to fail; the expected text then has no
    // edition.
    FakePlatform platform;
    platform.m_VersionOk = versionOk;
    platform.m_Version = info;
    platform.m_Architecture = architecture;
    platform.m_ProductInfoOk = productInfoOk;
    platform.m_ProductType = productCode;
    QCOMPARE(osVersionReport(platform), report);
}

// Most rows sit at a boundary. In the expected lines architecture 9 gives ", 64-bit", 0 gives ",
// 32-bit", and 6 and 12 add nothing.
void TestOsVersion::description_data()
{
    QTest::addColumn<OsVersionInfo>("info");
    QTest::addColumn<quint16>("architecture");
    QTest::addColumn<bool>("productInfoOk");
    QTest::addColumn<quint32>("productCode");
    QTest::addColumn<QString>("line"); // empty: no description

    QTest::newRow("10.0 workstation") << version(10, 0, 19041, 1) << quint16(9) << true << 48u
                                      << "Windows 10 Professional, 64-bit (Build 19041)";
    // Without an edition the trailing space of the base name stays, which leaves a space before
    // the comma.
    QTest::newRow("8.1 without edition") << version(6, 3, 9600, 1) << quint16(0) << false << 0u
                                         << "Windows 8.1 , 32-bit (Build 9600)";
    // An unlisted version is still described, only without a base name. The line then begins with
    // the space before the edition or, if there is no edition either, with the comma.
    QTest::newRow("6.4 has no base name") << version(6, 4, 9841, 1) << quint16(9) << true << 48u
                                          << " Professional, 64-bit (Build 9841)";
    QTest::newRow("5.1 has no base name") << version(5, 1, 2600, 1) << quint16(0) << false << 0u
                                          << ", 32-bit (Build 2600)";
    QTest::newRow("11.0 has no base name") << version(11, 0, 30000, 1) << quint16(9) << false << 0u
                                           << ", 64-bit (Build 30000)";
    QTest::newRow("10.1 has no base name") << version(10, 1, 30000, 3) << quint16(9) << false << 0u
                                           << ", 64-bit (Build 30000)";
    QTest::newRow("Server 2016, type 2") << version(10, 0, 14393, 2) << quint16(9) << true << 7u
                                         << "Windows Server 2016 Standard, 64-bit (Build 14393)";
    // Servers of version 10.0 are told apart by build alone. Build 17762 is still 2016 and 17763
    // is 2019; further down, 20348 is 2022, 26099 is the last of it and 26100 is 2025.
    QTest::newRow("Server 2016, type 3") << version(10, 0, 17762, 3) << quint16(9) << false << 0u
                                         << "Windows Server 2016, 64-bit (Build 17762)";
    QTest::newRow("Server 2019") << version(10, 0, 17763, 3) << quint16(9) << true << 8u
                                 << "Windows Server 2019 Datacenter (full), 64-bit (Build 17763)";
    QTest::newRow("Server 2022") << version(10, 0, 20348, 3) << quint16(9) << false << 0u
                                 << "Windows Server 2022, 64-bit (Build 20348)";
    QTest::newRow("Server 2022, last build") << version(10, 0, 26099, 2) << quint16(9) << false << 0u
                                             << "Windows Server 2022, 64-bit (Build 26099)";
    QTest::newRow("Server 2025") << version(10, 0, 26100, 2) << quint16(9) << false << 0u
                                 << "Windows Server 2025, 64-bit (Build 26100)";
    // Workstations have a single step: 21999 is Windows 10 and 22000 is Windows 11.
    QTest::newRow("Windows 10, last build") << version(10, 0, 21999, 1) << quint16(9) << false << 0u
                                            << "Windows 10, 64-bit (Build 21999)";
    QTest::newRow("Windows 11") << version(10, 0, 22000, 1) << quint16(9) << true << 48u
                                << "Windows 11 Professional, 64-bit (Build 22000)";
    // Uses the build that means Server 2025 for a server, so the product type has to be looked at
    // before the build.
    QTest::newRow("Windows 11 at a server build") << version(10, 0, 26100, 1) << quint16(12) << false << 0u
                                                  << "Windows 11 (Build 26100)";
    QTest::newRow("8 server") << version(6, 2, 9200, 3) << quint16(6) << true << 7u
                              << "Windows Server 2012  Standard (Build 9200)";
    QTest::newRow("2012 R2") << version(6, 3, 9600, 3) << quint16(9) << false << 0u
                             << "Windows Server 2012 R2 , 64-bit (Build 9600)";
    // Code 57 is a gap in the edition list. A query that succeeds with an unlisted code prints
    // "Unknown product", whereas a failed query prints no edition at all.
    QTest::newRow("Vista, unknown product") << version(6, 0, 6000, 1) << quint16(0) << true << 57u
                                            << "Windows Vista  Unknown product, 32-bit (Build 6000)";
    QTest::newRow("2008 R2, code 0") << version(6, 1, 7600, 3) << quint16(9) << true << 0u
                                     << "Windows Server 2008 R2  Unknown product, 64-bit (Build 7600)";
    QTest::newRow("ARM64: no width") << version(10, 0, 19045, 1) << quint16(12) << true << 48u
                                     << "Windows 10 Professional (Build 19045)";

    // The "%2" must come out unchanged. If the line were put together with chained QString::arg
    // calls, a later argument could land in this text.
    OsVersionInfo servicePack = version(6, 1, 7601, 1);
    servicePack.m_CsdVersion = QStringLiteral("Service Pack 1 %2");
    QTest::newRow("service pack after the width") << servicePack << quint16(0) << false << 0u
                                                  << "Windows 7 , 32-bit Service Pack 1 %2 (Build 7601)";

    // Only the platform id differs from a version that can be described, so it alone must cause
    // the refusal.
    OsVersionInfo notNt = version(6, 1, 7601, 1);
    notNt.m_PlatformId = 1;
    QTest::newRow("not the NT platform") << notNt << quint16(9) << true << 48u << QString();
    // Major version 4 gets no description, unlike 5.1 above, which gets a line without a base
    // name.
    QTest::newRow("major version 4") << version(4, 0, 1381, 1) << quint16(0) << true << 48u << QString();
}

void TestOsVersion::description()
{
    QFETCH(OsVersionInfo, info);
    QFETCH(quint16, architecture);
    QFETCH(bool, productInfoOk);
    QFETCH(quint32, productCode);
    QFETCH(QString, line);

    // m_VersionOk keeps its default here, and the rows with a line depend on that default meaning
    // success.
    FakePlatform platform;
    platform.m_Version = info;
    platform.m_Architecture = architecture;
    platform.m_ProductInfoOk = productInfoOk;
    platform.m_ProductType = productCode;

    // The marker text shows that a refused call leaves the caller's string as it was, not cleared.
    QString description = QStringLiteral("untouched");
    QCOMPARE(getOsVersionString(platform, description), !line.isEmpty());
    QCOMPARE(description, line.isEmpty() ? QStringLiteral("untouched") : line);
    // Splitting at the newline keeps only the first line, where an empty expected line turns into
    // UNKNOWN.
    const QByteArray firstLine = osVersionReport(platform).split('\n').first();
    QCOMPARE(firstLine, QByteArray("Operating System:  ") + (line.isEmpty() ? QByteArray("UNKNOWN") : line.toUtf8()));
    // The product query has to receive the version just read, as in "productInfo 6.1 0.0" for
    // Windows 7. The test looks for the call anywhere in the list because both functions above
    // have used this platform.
    if (!line.isEmpty())
        QVERIFY(platform.m_Calls.contains(QStringLiteral("productInfo %1.%2 0.0").arg(info.m_MajorVersion).arg(info.m_MinorVersion)));
}

void TestOsVersion::editionTable()
{
    const QMap<quint32, QString> editions = editionList();
    // Guards the parser: an entry that no longer matched the pattern would vanish from the map,
    // and its code would then be expected as unknown.
    QCOMPARE(editions.size(), 81);
    // Walks past the last listed code, 103, so gaps such as 57, 58 and 65 are checked along with
    // the names.
    for (quint32 code = 0; code <= 300; ++code)
        QCOMPARE(productEditionName(code), editions.value(code, QStringLiteral("Unknown product")));
    // The largest 32-bit code must fall back in the same way and not wrap onto a listed one.
    QCOMPARE(productEditionName(0xFFFFFFFFu), QStringLiteral("Unknown product"));

    // When the product query fails, the function returns false and must not write to the edition.
    FakePlatform platform;
    platform.m_ProductInfoOk = false;
    QString edition = QStringLiteral("untouched");
    QVERIFY(!getProductEdition(platform, edition, 6, 1));
    QCOMPARE(edition, QStringLiteral("untouched"));
}

QTEST_GUILESS_MAIN(TestOsVersion)
#include "tst_osversion.moc"
