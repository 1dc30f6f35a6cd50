#include "SharePacer.h"

#include <QtTest>

namespace
{
constexpr qint64 kMs = 1000 * 1000;

QString describe(const SharePacer::Plan &p_Plan)
{
    return p_Plan.m_Lifted ? QStringLiteral("lifted %1").arg(p_Plan.m_PauseNs / kMs)
                           : QStringLiteral("low %1").arg(p_Plan.m_PauseNs / kMs);
}
} // namespace

// The pacer's decisions, block by block: on Windows a thread cannot be starved on purpose in a
// test, and Wine has no background mode, so the decisions are checked as data.
class TestSharePacer : public QObject
{
    Q_OBJECT

private slots:
    void decisions_data();
    void decisions();
    void probesAgainAfterLiftedBlocks();
};

void TestSharePacer::decisions_data()
{
    // Blocks as wall and processor milliseconds, one pair after the other; the plan after each.
    QTest::addColumn<QVector<int>>("blocks");
    QTest::addColumn<QStringList>("plans");
    QTest::newRow("an idle machine: all of a core") << QVector<int>{200, 195, 150, 150}
                                                   << QStringList{"low 0", "low 0"};
    QTest::newRow("a busy machine leaving a twentieth: enough") << QVector<int>{2000, 100}
                                                               << QStringList{"low 0"};
    QTest::newRow("starved: lifted, paused to a twentieth after")
        << QVector<int>{4000, 20, 40, 20, 30, 20} << QStringList{"lifted 0", "lifted 360", "lifted 370"};
    QTest::newRow("a short block says nothing") << QVector<int>{50, 0, 99, 1} << QStringList{"low 0", "low 0"};
    QTest::newRow("a lifted block short of its share: no pause") << QVector<int>{500, 1, 400, 10}
                                                                << QStringList{"lifted 0", "lifted 0"};
    QTest::newRow("the pause is bounded") << QVector<int>{500, 1, 1000, 1000}
                                          << QStringList{"lifted 0", "lifted 10000"};
}

void TestSharePacer::decisions()
{
    QFETCH(QVector<int>, blocks);
    QFETCH(QStringList, plans);
    SharePacer pacer;
    QCOMPARE(describe(pacer.plan()), QStringLiteral("low 0"));
    QStringList seen;
    for (int i = 0; i + 1 < blocks.size(); i += 2) {
        pacer.record(blocks.at(i) * kMs, blocks.at(i + 1) * kMs);
        seen << describe(pacer.plan());
    }
    QCOMPARE(seen, plans);
}

// A lifted worker tries background priority again now and then, and stays there when the machine
// has room by then; when it has not, it is lifted again.
void TestSharePacer::probesAgainAfterLiftedBlocks()
{
    SharePacer pacer;
    pacer.record(5000 * kMs, 10 * kMs);
    QVERIFY(pacer.plan().m_Lifted);
    for (int i = 1; i < SharePacer::kProbeEvery; ++i) {
        pacer.record(40 * kMs, 20 * kMs);
        QVERIFY(pacer.plan().m_Lifted);
    }
    pacer.record(40 * kMs, 20 * kMs);
    QCOMPARE(describe(pacer.plan()), QStringLiteral("low 360"));
    pacer.record(4000 * kMs, 20 * kMs); // still starved
    QCOMPARE(describe(pacer.plan()), QStringLiteral("lifted 0"));
    for (int i = 0; i < SharePacer::kProbeEvery; ++i)
        pacer.record(40 * kMs, 20 * kMs);
    QVERIFY(!pacer.plan().m_Lifted);
    pacer.record(30 * kMs, 30 * kMs); // room again: stays low
    QCOMPARE(describe(pacer.plan()), QStringLiteral("low 0"));
    pacer.record(300 * kMs, 290 * kMs);
    QCOMPARE(describe(pacer.plan()), QStringLiteral("low 0"));
}

QTEST_GUILESS_MAIN(TestSharePacer)
#include "tst_sharepacer.moc"
