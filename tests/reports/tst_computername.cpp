/*
 * Checks the computer name report against a fake platform, comparing the text byte for byte. A
 * data row gives a domain status plus names and errors keyed by the format numbers 0 to 7. The
 * test copies them into a FakePlatform, compares the report, then the recorded order of platform
 * calls, and last calls isJoinedToDomain directly.
 */
#include "ComputerNameReport.h"
#include "FakePlatform.h"

#include <QtTest>

using NameMap = QMap<int, QString>;
using ErrorMap = QMap<int, quint32>;

class TestComputerName : public QObject
{
    Q_OBJECT

private slots:
    void report_data();
    void report();
};

void TestComputerName::report_data()
{
    QTest::addColumn<quint32>("status");
    QTest::addColumn<NameMap>("names");
    QTest::addColumn<ErrorMap>("errors");
    QTest::addColumn<QByteArray>("report");

    const NameMap srv01{{0, "SRV01"}, {1, "srv01"}, {2, "corp"}, {3, "srv01.corp"},
                        {4, "SRV01"}, {5, "srv01"}, {6, "corp"}, {7, "srv01.corp"}};
    QTest::newRow("SRV01, joined") << 0u << srv01 << ErrorMap()
        << QByteArray("Is joined to a Domain:         1 (Result: 0x00000000)\n"
                      "NetBIOS:                       SRV01\n"
                      "DNS hostname:                  srv01\n"
                      "DNS domain:                    corp\n"
                      "DNS fully-qualified:           srv01.corp\n"
                      "Physical NetBIOS:              SRV01\n"
                      "Physical DNS hostname:         srv01\n"
                      "Physical DNS domain:           corp\n"
                      "Physical DNS fully-qualified:  srv01.corp\n");

    // Keys 2 and 6 are absent and have no error, so their lines keep the label and padding with
    // nothing after it. Key 3 has both a name and error 234, and the error must win. Status 2692
    // appears in hex as 0x00000a84.
    const NameMap workgroup{{0, "PC7"}, {1, "pc7"}, {3, "pc7"}, {4, "PC7"}, {5, "pc7"}, {7, "pc7"}};
    QTest::newRow("not joined, no DNS domain, one query failing") << 2692u << workgroup << ErrorMap{{3, 234}}
        << QByteArray("Is joined to a Domain:         0 (Result: 0x00000a84)\n"
                      "NetBIOS:                       PC7\n"
                      "DNS hostname:                  pc7\n"
                      "DNS domain:                    \n"
                      "DNS fully-qualified:           failed: 234\n"
                      "Physical NetBIOS:              PC7\n"
                      "Physical DNS hostname:         pc7\n"
                      "Physical DNS domain:           \n"
                      "Physical DNS fully-qualified:  pc7\n");

    // Gives each format its own error, from 5 for format 0 to 12 for format 7, so two swapped
    // lines would not compare equal.
    ErrorMap allFail;
    for (int format = 0; format < 8; ++format)
        allFail.insert(format, 5 + format);
    QTest::newRow("every query fails, status above 2^31") << 0xC0000022u << NameMap() << allFail
        << QByteArray("Is joined to a Domain:         0 (Result: 0xc0000022)\n"
                      "NetBIOS:                       failed: 5\n"
                      "DNS hostname:                  failed: 6\n"
                      "DNS domain:                    failed: 7\n"
                      "DNS fully-qualified:           failed: 8\n"
                      "Physical NetBIOS:              failed: 9\n"
                      "Physical DNS hostname:         failed: 10\n"
                      "Physical DNS domain:           failed: 11\n"
                      "Physical DNS fully-qualified:  failed: 12\n");
}

void TestComputerName::report()
{
    QFETCH(quint32, status);
    QFETCH(NameMap, names);
    QFETCH(ErrorMap, errors);
    QFETCH(QByteArray, report);

    FakePlatform platform;
    platform.m_DomainStatus = status;
    platform.m_Names = names;
    platform.m_NameErrors = errors;
    QCOMPARE(computerNameReport(platform), report);

    // Compared before the direct isJoinedToDomain call below, so the list holds only what the
    // report itself asked for: one status probe, then formats 0 to 7 in order.
    QStringList expectedCalls{QStringLiteral("domainProbeStatus")};
    for (int format = 0; format < 8; ++format)
        expectedCalls << QStringLiteral("computerNameEx %1").arg(format);
    QCOMPARE(platform.m_Calls, expectedCalls);

    // Starts at 1, a status that no row uses, so a call that left it unwritten would fail the last
    // comparison.
    quint32 result = 1;
    QCOMPARE(isJoinedToDomain(platform, result), status == 0);
    QCOMPARE(result, status);
}

QTEST_GUILESS_MAIN(TestComputerName)
#include "tst_computername.moc"
