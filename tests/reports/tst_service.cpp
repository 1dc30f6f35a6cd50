/*
 * Checks the service report for one service name, with failures injected at three steps: opening
 * the manager, opening the service and querying its status. The report stops at the first step
 * that fails, so later lines are missing. The test also checks that the handles opened on the way
 * are closed.
 */
#include "FakePlatform.h"
#include "ServiceReport.h"

#include <QtTest>

class TestService : public QObject
{
    Q_OBJECT

private slots:
    void report_data();
    void report();
};

void TestService::report_data()
{
    QTest::addColumn<quint32>("managerError");
    QTest::addColumn<quint32>("serviceError");
    QTest::addColumn<quint32>("queryError");
    QTest::addColumn<quint32>("state");
    QTest::addColumn<QByteArray>("report");
    // Counts what was opened: 0 if the manager is refused, 1 if only the service fails, and 2
    // otherwise, even when the status query fails.
    QTest::addColumn<int>("handlesClosed");

    const QByteArray head = "SVC Name:       ombrion\n";
    const QByteArray opened = head + "Open SCM:       Success\nOpen Service:   Success\n";
    QTest::newRow("running") << 0u << 0u << 0u << 4u << opened + "Service status: Running\n" << 2;
    QTest::newRow("not installed") << 0u << 1060u << 0u << 4u
                                   << head + "Open SCM:       Success\nOpen Service:   Error 1060\n" << 1;
    QTest::newRow("manager refused") << 5u << 0u << 0u << 4u << head + "Open SCM:       Error 5\n" << 0;
    QTest::newRow("status query fails") << 0u << 0u << 6u << 4u << opened + "Service status: Error 6\n" << 2;
    // Printed as unsigned decimal, 0x80070005 is 2147942405; a signed conversion would show a
    // negative number.
    QTest::newRow("error above 2^31") << 0x80070005u << 0u << 0u << 4u
                                      << head + "Open SCM:       Error 2147942405\n" << 0;

    // Indexed by state. States 1 to 7 have names, while 0 and 8 lie just outside and must give
    // "Unknown".
    const char *const states[] = {"Unknown", "Stopped", "StartPending", "StopPending", "Running",
                                  "ContinuePending", "PausePending", "Paused", "Unknown"};
    for (quint32 state = 0; state <= 8; ++state)
        QTest::addRow("state %u", state) << 0u << 0u << 0u << state
                                         << opened + "Service status: " + states[state] + "\n" << 2;
}

void TestService::report()
{
    QFETCH(quint32, managerError);
    QFETCH(quint32, serviceError);
    QFETCH(quint32, queryError);
    QFETCH(quint32, state);
    QFETCH(QByteArray, report);
    QFETCH(int, handlesClosed);

    FakePlatform platform;
    platform.m_ManagerError = managerError;
    platform.m_ServiceError = serviceError;
    platform.m_QueryError = queryError;
    platform.m_ServiceState = state;
    QCOMPARE(serviceReport(platform, QStringLiteral("ombrion")), report);
    QCOMPARE(platform.m_ClosedHandles.size(), handlesClosed);
    QVERIFY(platform.leakedHandles().isEmpty());
    if (handlesClosed == 2) // the service before its manager
        QCOMPARE(platform.m_ClosedHandles, (QList<PlatformHandle>{0x200, 0x100}));
}

QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
