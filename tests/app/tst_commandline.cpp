#include "CommandLine.h"

#include <QtTest>

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void helpNamesEveryOption();
    void priorityAndThreads_data();
    void priorityAndThreads();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("obfuscate");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("version");
    QTest::addColumn<QString>("error");

    QTest::newRow("no options") << QStringList{} << false << QString() << false << false << false << QString();
    QTest::newRow("yes") << QStringList{"--yes"} << true << QString() << false << false << false << QString();
    QTest::newRow("yes and output") << QStringList{"--yes", "--output", "C:\\Support Files"} << true
                                    << "C:\\Support Files" << false << false << false << QString();
    QTest::newRow("output with =") << QStringList{"--output=/srv/out", "--yes"} << true << "/srv/out" << false
                                   << false << false << QString();
    QTest::newRow("non-ASCII folder") << QStringList{"--output", "/home/J\u00fcrgen/\u65e5\u672c"} << false
                                      << "/home/J\u00fcrgen/\u65e5\u672c" << false << false << false << QString();
    QTest::newRow("obfuscate") << QStringList{"--obfuscate", "--yes"} << true << QString() << true << false << false
                               << QString();
    QTest::newRow("help") << QStringList{"--help"} << false << QString() << false << true << false << QString();
    QTest::newRow("help-all") << QStringList{"--help-all"} << false << QString() << false << true << false << QString();
    QTest::newRow("h") << QStringList{"-h"} << false << QString() << false << true << false << QString();
    QTest::newRow("version") << QStringList{"--version"} << false << QString() << false << false << true << QString();

    QTest::newRow("unknown option") << QStringList{"--bogus"} << false << QString() << false << false << false
                                    << "Unknown option 'bogus'.";
    QTest::newRow("unknown single-dash option") << QStringList{"-style", "fusion"} << false << QString() << false
                                                << false << false << "Unknown options: s, t, y, l, e.";
    QTest::newRow("missing value") << QStringList{"--yes", "--output"} << true << QString() << false << false
                                   << false << "Missing value after '--output'.";
    QTest::newRow("empty value") << QStringList{"--output="} << false << QString() << false << false << false
                                 << "The folder after '--output' is empty.";
    QTest::newRow("stray argument") << QStringList{"--yes", "now"} << false << QString() << false << false << false
                                    << "Unexpected argument 'now'.";
    QTest::newRow("value given to a switch") << QStringList{"--yes=1"} << false << QString() << false << false
                                             << false << "Unexpected value after '--yes'.";
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, yes);
    QFETCH(QString, output);
    QFETCH(bool, obfuscate);
    QFETCH(bool, help);
    QFETCH(bool, version);
    QFETCH(QString, error);

    arguments.prepend(QStringLiteral("ombrion-support"));
    const CommandLine commandLine = parseCommandLine(arguments);
    QCOMPARE(commandLine.m_Error, error);
    if (!error.isEmpty()) {
        QVERIFY(!commandLine.m_Error.contains(QLatin1Char('\n')));
        return;
    }
    QCOMPARE(commandLine.m_Yes, yes);
    QCOMPARE(commandLine.m_OutputFolder, output);
    QCOMPARE(commandLine.m_Obfuscate, obfuscate);
    QCOMPARE(commandLine.m_Help, help);
    QCOMPARE(commandLine.m_Version, version);
}

void TestCommandLine::helpNamesEveryOption()
{
    const QString help = commandLineHelp();
    for (const char *option : {"--yes", "--output <folder>", "--obfuscate", "--help", "--version", "Exit codes"})
        QVERIFY2(help.contains(QLatin1String(option)), qPrintable(help));
}

void TestCommandLine::priorityAndThreads_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("background");
    QTest::addColumn<int>("threads");
    QTest::addColumn<QString>("error");

    QTest::newRow("defaults") << QStringList{"--yes"} << true << 0 << QString();
    QTest::newRow("background") << QStringList{"--priority", "background"} << true << 0 << QString();
    QTest::newRow("normal, unattended") << QStringList{"--yes", "--priority=normal"} << false << 0 << QString();
    QTest::newRow("one thread") << QStringList{"--threads", "1"} << true << 1 << QString();
    QTest::newRow("both") << QStringList{"--threads=8", "--priority", "normal", "--yes"} << false << 8 << QString();
    QTest::newRow("the most threads") << QStringList{"--threads", "256"} << true << 256 << QString();

    QTest::newRow("priority fast") << QStringList{"--yes", "--priority", "fast"} << true << 0
                                   << "'--priority' takes background or normal, not 'fast'.";
    QTest::newRow("priority in capitals") << QStringList{"--priority", "Normal"} << true << 0
                                          << "'--priority' takes background or normal, not 'Normal'.";
    QTest::newRow("priority missing") << QStringList{"--priority"} << true << 0 << "Missing value after '--priority'.";
    QTest::newRow("threads 0") << QStringList{"--yes", "--threads", "0"} << true << 0
                               << "'--threads' takes a number from 1 to 256, not '0'.";
    QTest::newRow("threads x") << QStringList{"--threads", "x"} << true << 0
                               << "'--threads' takes a number from 1 to 256, not 'x'.";
    QTest::newRow("threads negative") << QStringList{"--threads=-2"} << true << 0
                                      << "'--threads' takes a number from 1 to 256, not '-2'.";
    QTest::newRow("threads too many") << QStringList{"--threads", "257"} << true << 0
                                      << "'--threads' takes a number from 1 to 256, not '257'.";
    QTest::newRow("threads empty") << QStringList{"--threads="} << true << 0
                                   << "'--threads' takes a number from 1 to 256, not ''.";
}

void TestCommandLine::priorityAndThreads()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, background);
    QFETCH(int, threads);
    QFETCH(QString, error);

    arguments.prepend(QStringLiteral("ombrion-support"));
    const CommandLine commandLine = parseCommandLine(arguments);
    QCOMPARE(commandLine.m_Error, error);
    if (!error.isEmpty())
        return;
    QCOMPARE(commandLine.m_Background, background);
    QCOMPARE(commandLine.m_Threads, threads);

    const QString help = commandLineHelp();
    for (const char *option : {"--priority <background|normal>", "--threads <n>"})
        QVERIFY2(help.contains(QLatin1String(option)), qPrintable(help));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
