#include "CommandLine.h"

#include <QTemporaryDir>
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
    void obfuscationOptions_data();
    void obfuscationOptions();
    void obfuscationOptionsInHelp();

private:
    QTemporaryDir m_Dir;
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

void TestCommandLine::obfuscationOptions_data()
{
    // "%f" in the arguments and the error stands for the words file, written with "file" unless
    // that is null; "%d" for a folder.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("domains");
    QTest::addColumn<QString>("error"); // how the error begins; the system's reason may follow

    const QStringList none;
    QTest::newRow("words") << QStringList{"--yes", "--obfuscate-words", "%f"}
                           << QByteArray("Acme Widgets\r\n\n  Project Falcon  \n\t\nfalcon-db\nAcme Widgets\n")
                           << QStringList{"Acme Widgets", "Project Falcon", "falcon-db"} << none << QString();
    QTest::newRow("words, UTF-8 with BOM") << QStringList{"--obfuscate-words=%f"}
                                           << QByteArray("\xEF\xBB\xBFM\xC3\xBCller GmbH\n\xE6\x97\xA5\xE6\x9C\xAC")
                                           << QStringList{"M\u00fcller GmbH", "\u65e5\u672c"} << none << QString();
    QTest::newRow("words and --obfuscate") << QStringList{"--obfuscate", "--obfuscate-words", "%f"} << QByteArray("acme")
                                           << QStringList{"acme"} << none << QString();
    QTest::newRow("domain") << QStringList{"--yes", "--obfuscate-domain", "partner.example"} << QByteArray() << none
                            << QStringList{"partner.example"} << QString();
    QTest::newRow("domains repeated") << QStringList{"--obfuscate-domain", "lab.example", "--obfuscate-domain=.Ad.Corp.",
                                                     "--obfuscate-domain", "LAB.example"}
                                      << QByteArray() << none << QStringList{"lab.example", "Ad.Corp"} << QString();
    QTest::newRow("both") << QStringList{"--obfuscate-domain", "b\u00fcro.example", "--obfuscate-words", "%f"}
                          << QByteArray("Acme\n") << QStringList{"Acme"} << QStringList{"b\u00fcro.example"} << QString();

    QTest::newRow("words file missing") << QStringList{"--obfuscate-words", "%f"} << QByteArray() << none << none
                                        << "The file after '--obfuscate-words' cannot be read: %f: ";
    QTest::newRow("words file is a folder") << QStringList{"--yes", "--obfuscate-words", "%d"} << QByteArray() << none
                                            << none << "The file after '--obfuscate-words' cannot be read: %d: ";
    QTest::newRow("words file empty") << QStringList{"--obfuscate-words", "%f"} << QByteArray("") << none << none
                                      << "The file after '--obfuscate-words' holds no words: %f";
    QTest::newRow("words file blank") << QStringList{"--obfuscate-words", "%f"} << QByteArray("\xEF\xBB\xBF\r\n \n\t\n")
                                      << none << none << "The file after '--obfuscate-words' holds no words: %f";
    QTest::newRow("words file not UTF-8") << QStringList{"--obfuscate-words", "%f"} << QByteArray("M\xFCller\n") << none
                                          << none << "The file after '--obfuscate-words' is not UTF-8 text: %f";
    QTest::newRow("words file name missing") << QStringList{"--obfuscate-words"} << QByteArray() << none << none
                                             << "Missing value after '--obfuscate-words'.";
    QTest::newRow("words file name empty") << QStringList{"--obfuscate-words="} << QByteArray() << none << none
                                           << "The file name after '--obfuscate-words' is empty.";
    QTest::newRow("domain missing") << QStringList{"--yes", "--obfuscate-domain"} << QByteArray() << none << none
                                    << "Missing value after '--obfuscate-domain'.";
    QTest::newRow("domain empty") << QStringList{"--obfuscate-domain="} << QByteArray() << none << none
                                  << "'' after '--obfuscate-domain' is not a DNS domain.";
    QTest::newRow("domain only dots") << QStringList{"--obfuscate-domain", ".."} << QByteArray() << none << none
                                      << "'..' after '--obfuscate-domain' is not a DNS domain.";
    QTest::newRow("domain with a blank") << QStringList{"--obfuscate-domain", "corp example"} << QByteArray() << none
                                         << none << "'corp example' after '--obfuscate-domain' is not a DNS domain.";
    QTest::newRow("domain as a path") << QStringList{"--obfuscate-domain", "C:\\corp"} << QByteArray() << none << none
                                      << "'C:\\corp' after '--obfuscate-domain' is not a DNS domain.";
}

void TestCommandLine::obfuscationOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, words);
    QFETCH(QStringList, domains);
    QFETCH(QString, error);

    QVERIFY(m_Dir.isValid());
    const QString path = m_Dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))
                                        + QLatin1String(".txt"));
    if (!file.isNull()) {
        QFile words(path);
        QVERIFY(words.open(QIODevice::WriteOnly));
        QCOMPARE(words.write(file), qint64(file.size()));
    }
    const QString folder = m_Dir.path();
    for (QString &argument : arguments)
        argument.replace(QLatin1String("%f"), path).replace(QLatin1String("%d"), folder);
    error.replace(QLatin1String("%f"), path).replace(QLatin1String("%d"), folder);

    arguments.prepend(QStringLiteral("ombrion-support"));
    const CommandLine commandLine = parseCommandLine(arguments);
    if (!error.isEmpty()) {
        QVERIFY2(commandLine.m_Error.startsWith(error), qPrintable(commandLine.m_Error));
        QVERIFY(!commandLine.m_Error.contains(QLatin1Char('\n')));
        if (error.endsWith(QLatin1String(": ")))
            QVERIFY2(commandLine.m_Error.size() > error.size(), "the system's reason follows");
        return;
    }
    QCOMPARE(commandLine.m_Error, QString());
    QCOMPARE(commandLine.m_ObfuscationWords, words);
    QCOMPARE(commandLine.m_ObfuscationDomains, domains);
    QVERIFY2(commandLine.m_Obfuscate, "either option turns obfuscation on");
}

void TestCommandLine::obfuscationOptionsInHelp()
{
    const QString help = commandLineHelp();
    for (const char *option : {"--obfuscate-words <file>", "--obfuscate-domain <name>"})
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
