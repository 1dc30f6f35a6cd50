/*
 * Checks the decision whether a window can be shown, in two halves. decision() hands made-up facts
 * to windowUnavailable() and looks for a phrase in the reason it returns, so the rows for Linux,
 * Windows and Wine run on whatever machine builds the tests. thisProcess() instead lets
 * displayFacts() read the real environment and an argument list, after setting both up itself. The
 * program runs on a QCoreApplication, so it needs no display of its own.
 */
#include "Console.h"

#include <QtTest>

// Whether the window run can show its window: decided from facts, so that the cases Wine cannot
// show (a window station nobody sees) are tried too.
class TestDisplay : public QObject
{
    Q_OBJECT

private slots:
    void decision_data();
    void decision();
    void thisProcess();
};

void TestDisplay::decision_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<bool>("wine");
    QTest::addColumn<bool>("stationKnown");
    QTest::addColumn<bool>("stationVisible");
    QTest::addColumn<bool>("displayNamed");
    QTest::addColumn<bool>("platformGiven");
    QTest::addColumn<QString>("reason"); // a word of it; empty: the window can be shown

    const QString noDisplay = QStringLiteral("no display");
    const QString noDesktop = QStringLiteral("no visible desktop");
    QTest::newRow("Linux, a display") << false << false << false << false << true << false << QString();
    QTest::newRow("Linux, no display") << false << false << false << false << false << false << noDisplay;
    QTest::newRow("Linux, -platform offscreen") << false << false << false << false << false << true << QString();
    QTest::newRow("Windows, a user's desktop") << true << false << true << true << false << false << QString();
    QTest::newRow("Windows, a service or a task of nobody's session")
        << true << false << true << false << false << false << noDesktop;
    // Same facts as the row before except for -platform, which alone is enough to lift the reason.
    QTest::newRow("Windows, nobody's session, -platform given") << true << false << true << false << false << true << QString();
    // stationVisible is false here too, but it does not count while stationKnown is false: an
    // unknown station is no reason to refuse.
    QTest::newRow("Windows, the station cannot be asked") << true << false << false << false << false << false << QString();
    QTest::newRow("Wine, no display") << true << true << true << true << false << false << noDisplay;
    QTest::newRow("Wine, a display") << true << true << true << true << true << false << QString();
    // Under Wine both are needed: the display is named, and the invisible station still refuses
    // the window.
    QTest::newRow("Wine, an invisible station") << true << true << true << false << true << false << noDesktop;
}

void TestDisplay::decision()
{
    QFETCH(bool, windows);
    QFETCH(bool, wine);
    QFETCH(bool, stationKnown);
    QFETCH(bool, stationVisible);
    QFETCH(bool, displayNamed);
    QFETCH(bool, platformGiven);
    QFETCH(QString, reason);
    // The facts go in by position, in another order than the columns above. All six are bool, so a
    // swapped pair would still compile.
    const QString unavailable =
        windowUnavailable(DisplayFacts{platformGiven, displayNamed, windows, wine, stationKnown, stationVisible});
    if (reason.isEmpty())
        QVERIFY2(unavailable.isEmpty(), qPrintable(unavailable));
    else
        QVERIFY2(unavailable.contains(reason), qPrintable(unavailable));
}

void TestDisplay::thisProcess()
{
    qunsetenv("QT_QPA_PLATFORM"); // the tests' own
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("DISPLAY", ":7");
    DisplayFacts facts = displayFacts(QStringList{QStringLiteral("ombrion-support")});
    QVERIFY(facts.m_DisplayNamed);
    QVERIFY(!facts.m_PlatformGiven);
    qunsetenv("DISPLAY");
    facts = displayFacts(QStringList{QStringLiteral("ombrion-support"), QStringLiteral("-platform"), QStringLiteral("offscreen")});
    QVERIFY(facts.m_PlatformGiven);
    QVERIFY(!facts.m_DisplayNamed);
#ifdef Q_OS_WIN
    // The tests run in an ordinary session: Windows or Wine gives a visible station.
    QVERIFY(facts.m_Windows);
    QVERIFY(facts.m_StationKnown);
    QVERIFY(facts.m_StationVisible);
    // Whoever runs the tests must set OMBRION_WINEPREFIX under Wine and leave it unset or empty on
    // Windows, or this comparison fails.
    QCOMPARE(facts.m_Wine, !qEnvironmentVariableIsEmpty("OMBRION_WINEPREFIX"));
#else
    QVERIFY(!facts.m_Windows);
#endif
}

QTEST_GUILESS_MAIN(TestDisplay)
#include "tst_display.moc"
