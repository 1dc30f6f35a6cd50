#include "CommandLine.h"

#include <QtTest>

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void helpNamesEveryOption();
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
    QTest::newRow("unknown single-dash option") << QStringList{"-stale", "fusion"} << false << QString() << false
                                                << false << false << "Unknown options: s, t, a, l, e.";
    QTest::newRow("missing value") << QStringList{"--yes", "--output"} << true << QString() << false << false
                                   << false << "Missing value after '--output'.";
    QTest::newRow("empty value") << QStringList{"--output="} << false << QString() << false << false << false
                                 << "The folder after '--output' is empty.";
    QTest::newRow("stray argument") << QStringList{"--yes", "now"} << false << QString() << false << false << false
                                    << "Unexpected argument 'now'.";
    QTest::newRow("value given to a switch") << QStringList{"--yes=1"} << false << QString() << false << false
                                             << false << "Unexpected value after '--yes'.";

    // cmd turns --output "C:\out dir\" --obfuscate --yes into one folder that swallows the rest.
    const QString quoteError = QStringLiteral(
        "The path after '--output' contains a quote (\"): in cmd a backslash before a closing quote escapes it, "
        "so write \"C:\\out dir\" or \"C:\\out dir\\\\\", not \"C:\\out dir\\\".");
    QTest::newRow("escaped closing quote") << QStringList{"--output", "C:\\out dir\" --obfuscate --yes"} << false
                                           << QString() << false << false << false << quoteError;
    QTest::newRow("escaped quote, --yes first") << QStringList{"--yes", "--output", "C:\\out dir\""} << false
                                                << QString() << false << false << false << quoteError;
    QTest::newRow("quote with =") << QStringList{"--output=\"C:\\out\""} << false << QString() << false << false
                                  << false << quoteError;

    // Qt's own options go to QApplication in the window run; the other runs refuse them.
    QTest::newRow("Qt style") << QStringList{"-style", "fusion"} << false << QString() << false << false << false
                              << QString();
    QTest::newRow("Qt options and ours") << QStringList{"-platform", "offscreen", "--output", "/srv/out", "-reverse",
                                                        "-style=fusion", "--qwindowgeometry", "640x480+0+0",
                                                        "--obfuscate"}
                                         << false << "/srv/out" << true << false << false << QString();
    QTest::newRow("Qt option without its value") << QStringList{"--obfuscate", "-stylesheet"} << false << QString()
                                                 << true << false << false << QString();
    QTest::newRow("Qt option with --yes") << QStringList{"--yes", "-style", "fusion"} << false << QString() << false
                                          << false << false
                                          << "Qt's option '-style' applies only to the run with a window.";
    QTest::newRow("Qt option with --help") << QStringList{"-reverse", "--help"} << false << QString() << false
                                           << false << false
                                           << "Qt's option '-reverse' applies only to the run with a window.";
    QTest::newRow("Qt option and an unknown one") << QStringList{"-style", "fusion", "--bogus"} << false << QString()
                                                  << false << false << false << "Unknown option 'bogus'.";
    QTest::newRow("not a Qt option") << QStringList{"-styles", "fusion"} << false << QString() << false << false
                                     << false << "Unknown options: s, t, y, l, e, s.";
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

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
