/*
 * Checks the command line parser and its help text against tables of argument lists. Qt Test runs
 * a slot ending in _data first, then calls the slot of the same name once for each row. That slot
 * puts a program name in front of the row's arguments, calls parseCommandLine() and compares the
 * error before anything else. Where a row expects an error, the slot returns there, so the row's
 * other result columns are never compared. The help slots hold commandLineHelp() against fixed
 * texts and against commandLineOptions(), which is in turn tried on the parser.
 */
#include "CommandLine.h"

#include <QTemporaryDir>
#include <QtTest>

// Qt Test finds the tests through the meta-object, so a new test must be declared under "private
// slots", and its table must bear the same name with _data added. A table slot without that exact
// name would not be tied to its test.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void helpNamesEveryOption();
    void helpComesFromTheList();
    void priorityAndThreads_data();
    void priorityAndThreads();
    void obfuscationOptions_data();
    void obfuscationOptions();
    void obfuscationOptionsInHelp();
    void logOptions_data();
    void logOptions();

private:
    QTemporaryDir m_Dir;
};

// The values of a row are streamed in the order of the columns, and each must have its column's
// type, or Qt Test aborts. A plain string literal is stored as a QString, so it fits a QString
// column. In rows with an error the other values are mere fillers, as parse() returns before it
// looks at them.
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
    // A single dash introduces a cluster of one-letter options, so each letter of "-stale" is
    // reported by itself. The word "fusion" after it would be a stray argument, but the unknown
    // options are reported instead.
    QTest::newRow("unknown single-dash option") << QStringList{"-stale", "fusion"} << false << QString() << false
                                                << false << false << "Unknown options: s, t, a, l, e.";
    QTest::newRow("missing value") << QStringList{"--yes", "--output"} << true << QString() << false << false
                                   << false << "Missing value after '--output'.";
    QTest::newRow("empty value") << QStringList{"--output="} << false << QString() << false << false << false
                                 << "The folder after '--output' is empty.";
    // There are no positional arguments: a word that is neither an option nor an option's value is
    // an error, even beside a valid --yes.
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
    // A Qt option at the very end that lacks its value is no error of this parser, and the option
    // before it keeps its effect.
    QTest::newRow("Qt option without its value") << QStringList{"--obfuscate", "-stylesheet"} << false << QString()
                                                 << true << false << false << QString();
    // The option -style is accepted in the row without --yes above; --yes alone makes it an error.
    // The message names the option but not its value "fusion".
    QTest::newRow("Qt option with --yes") << QStringList{"--yes", "-style", "fusion"} << false << QString() << false
                                          << false << false
                                          << "Qt's option '-style' applies only to the run with a window.";
    QTest::newRow("Qt option with --help") << QStringList{"-reverse", "--help"} << false << QString() << false
                                           << false << false
                                           << "Qt's option '-reverse' applies only to the run with a window.";
    // Without --yes or --help the Qt option is accepted, so what remains to report is the unknown
    // option behind it.
    QTest::newRow("Qt option and an unknown one") << QStringList{"-style", "fusion", "--bogus"} << false << QString()
                                                  << false << false << false << "Unknown option 'bogus'.";
    // Qt's options are matched by their whole name: "-styles" merely begins like "-style", so it
    // falls back to a cluster of letters, with the "s" listed twice.
    QTest::newRow("not a Qt option") << QStringList{"-styles", "fusion"} << false << QString() << false << false
                                     << false << "Unknown options: s, t, y, l, e, s.";

    // The habits of Windows administrators.
    // PowerShell's habit, which the parser would take for single letters.
    QTest::newRow("-yes") << QStringList{"-yes"} << false << QString() << false << false << false
                          << "Unknown option '-yes': did you mean --yes?";
    // The suggestion gives the option in its own lower-case spelling, while the quoted part keeps
    // what was typed.
    QTest::newRow("-Output with its value") << QStringList{"--yes", "-Output", "C:\\out"} << false << QString() << false
                                            << false << false << "Unknown option '-Output': did you mean --output?";
    // The "=2" is cut off before the name is looked up and does not appear in the message.
    QTest::newRow("-threads=2") << QStringList{"-threads=2"} << false << QString() << false << false << false
                                << "Unknown option '-threads': did you mean --threads?";
    QTest::newRow("-help") << QStringList{"-help"} << false << QString() << false << false << false
                           << "Unknown option '-help': did you mean --help?";
    // An argument that follows an option taking a value is that value, whatever it looks like. The
    // check for single-dash names must therefore step over it; here "-yes" becomes the folder and
    // only the later --yes sets the flag.
    QTest::newRow("-yes as a value") << QStringList{"--output", "-yes", "--yes"} << true << "-yes" << false << false
                                     << false << QString();
    QTest::newRow("/?") << QStringList{"/?"} << false << QString() << false << true << false << QString();
    QTest::newRow("-?") << QStringList{"-?"} << false << QString() << false << true << false << QString();
    QTest::newRow("names in capitals") << QStringList{"--YES", "--Output", "C:\\Out", "--OBFUSCATE"} << true
                                       << "C:\\Out" << true << false << false << QString();
    QTest::newRow("capitals with =") << QStringList{"--OUTPUT=C:\\Out"} << false << "C:\\Out" << false << false
                                     << false << QString();
    QTest::newRow("HELP") << QStringList{"--Help"} << false << QString() << false << true << false << QString();
    // Lower-casing applies to option names and not to values: "--YES" stays the folder as typed
    // and does not turn on yes, which this row expects to be false.
    QTest::newRow("a value keeps its case") << QStringList{"--output", "--YES"} << false << "--YES" << false << false
                                            << false << QString();
    QTest::newRow("unknown in capitals") << QStringList{"--BOGUS"} << false << QString() << false << false << false
                                         << "Unknown option 'BOGUS'.";
    // Repeats are counted after the case is evened out, so --yes and --YES are the same option.
    // The message uses the lower-case name.
    QTest::newRow("yes twice") << QStringList{"--yes", "--YES"} << false << QString() << false << false << false
                               << "'--yes' is given more than once.";
    // The two ways of giving a value count together, and a second value is refused instead of
    // replacing the first one.
    QTest::newRow("output twice") << QStringList{"--output", "a", "--output=b", "--yes"} << false << QString() << false
                                  << false << false << "'--output' is given more than once.";
    QTest::newRow("obfuscate twice") << QStringList{"--obfuscate", "--obfuscate"} << false << QString() << false
                                     << false << false << "'--obfuscate' is given more than once.";
    // -h and /? are two spellings of one option, so together they are a repeat, reported under the
    // long name.
    QTest::newRow("help twice") << QStringList{"-h", "/?"} << false << QString() << false << false << false
                                << "'--help' is given more than once.";
    QTest::newRow("version twice") << QStringList{"--version", "--VERSION"} << false << QString() << false << false
                                   << false << "'--version' is given more than once.";
}

// Runs once for each row of parse_data(). QFETCH looks a column up by name and needs the same
// type, so a column renamed or retyped there must be changed here too.
void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, yes);
    QFETCH(QString, output);
    QFETCH(bool, obfuscate);
    QFETCH(bool, help);
    QFETCH(bool, version);
    QFETCH(QString, error);

    // The rows leave out the program name, but the parser gets a list in the form of argv, where
    // the first element is the program. Without it the first option of a row would sit in that
    // place.
    arguments.prepend(QStringLiteral("ombrion-support"));
    const CommandLine commandLine = parseCommandLine(arguments);
    // Compared in rows that succeed as well: a null and an empty QString are equal, so QString()
    // in the table means that no error may be reported.
    QCOMPARE(commandLine.m_Error, error);
    if (!error.isEmpty()) {
        // The message already equals the text in the table at this point, so this also keeps line
        // breaks out of the expected texts themselves.
        QVERIFY(!commandLine.m_Error.contains(QLatin1Char('\n')));
        return;
    }
    QCOMPARE(commandLine.m_Yes, yes);
    QCOMPARE(commandLine.m_OutputFolder, output);
    QCOMPARE(commandLine.m_Obfuscate, obfuscate);
    QCOMPARE(commandLine.m_Help, help);
    QCOMPARE(commandLine.m_Version, version);
}

// Uses fixed texts on purpose independent of commandLineOptions(): an option dropped from both the
// list and the help would get past helpComesFromTheList() but fails here.
void TestCommandLine::helpNamesEveryOption()
{
    const QString help = commandLineHelp();
    for (const char *option : {"--yes", "--output <folder>", "--obfuscate", "--help", "--version", "Exit codes"})
        QVERIFY2(help.contains(QLatin1String(option)), qPrintable(help));
}

// Compares in three directions: each listed option must appear in the help, each option in the
// help must be listed or be one of Qt's own, and each listed name must be known to the parser. An
// option added in one of these places alone makes the test fail.
void TestCommandLine::helpComesFromTheList()
{
    const QString help = commandLineHelp();
    const QVector<CommandLineOptionHelp> options = commandLineOptions();
    // A lower bound, so that an empty or badly shortened list cannot pass merely because the loops
    // below have little to go through.
    QVERIFY(options.size() >= 9);
    QStringList listed;
    for (const CommandLineOptionHelp &option : options) {
        // Builds the option as the help shows it: "--output <folder>" for one that takes a value,
        // plain "--yes" for one that does not.
        const QString name = QLatin1String("--") + option.m_Name
                             + (option.m_ValueName.isEmpty() ? QString() : QLatin1String(" <") + option.m_ValueName + '>');
        QVERIFY2(help.contains(QLatin1String("  ") + name + QLatin1String("  ")), qPrintable(name + '\n' + help));
        // The description as Qt wraps it: its words in order.
        const QString words = help.simplified();
        // simplified() turns each run of blanks and line breaks into one blank. Done on both
        // sides, it makes the comparison independent of where the help breaks its lines.
        QVERIFY2(words.contains(option.m_Description.simplified()), qPrintable(option.m_Description));
        // A "%1" left in a description would mean that a placeholder was not filled in before the
        // text reached the help.
        QVERIFY(!option.m_Description.contains(QLatin1String("%1")));
        listed << option.m_Name;
    }
    // Nothing in the help that the list lacks, but Qt's own help and version.
    const QRegularExpression optionLine(QStringLiteral("^  (?:-\\w, )?--([a-z-]+)"), QRegularExpression::MultilineOption);
    // The expression accepts exactly two blanks of indent, then an optional short name, so "  -v,
    // --version" yields "version" and "  --output <folder>" yields "output". Description lines
    // that are indented further do not match, even if they mention an option.
    for (QRegularExpressionMatchIterator it = optionLine.globalMatch(help); it.hasNext();) {
        const QString name = it.next().captured(1);
        QVERIFY2(listed.contains(name) || name == QLatin1String("help") || name == QLatin1String("help-all")
                     || name == QLatin1String("version"),
                 qPrintable(name));
    }
    // Each option of the list is parsed by its name, in any case, once.
    for (const CommandLineOptionHelp &option : options) {
        // The name is upper-cased to prove that case does not matter for any option in the list,
        // including ones added later without a row of their own.
        QStringList arguments{QStringLiteral("ombrion-support"), QLatin1String("--") + option.m_Name.toUpper()};
        if (!option.m_ValueName.isEmpty())
            arguments << QStringLiteral("x");
        const CommandLine commandLine = parseCommandLine(arguments);
        // Only an unknown option counts as a failure. The value "x" need not be valid: "--THREADS
        // x" is refused with "'--threads' takes a number from 1 to 256, not 'x'.", which still
        // shows that the name was recognized.
        QVERIFY2(!commandLine.m_Error.startsWith(QLatin1String("Unknown")), qPrintable(commandLine.m_Error));
    }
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
    // Each line is one word or phrase: the outer blanks go, the inner ones stay, and CR LF and LF
    // both end a line. Blank lines and the second "Acme Widgets" are dropped, so six lines give
    // three entries in file order.
    QTest::newRow("words") << QStringList{"--yes", "--obfuscate-words", "%f"}
                           << QByteArray("Acme Widgets\r\n\n  Project Falcon  \n\t\nfalcon-db\nAcme Widgets\n")
                           << QStringList{"Acme Widgets", "Project Falcon", "falcon-db"} << none << QString();
    // The byte order mark must not end up in the first word, or that word would never match text
    // in the collected files. The last line counts without a line end.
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
    // A domain outside ASCII is accepted and kept as written, not turned into its encoded DNS
    // form.
    QTest::newRow("both") << QStringList{"--obfuscate-domain", "b\u00fcro.example", "--obfuscate-words", "%f"}
                          << QByteArray("Acme\n") << QStringList{"Acme"} << QStringList{"b\u00fcro.example"} << QString();

    // QByteArray() is null, so no file is created and the path leads nowhere. The expected text
    // stops after ": ", where the system's own reason follows.
    QTest::newRow("words file missing") << QStringList{"--obfuscate-words", "%f"} << QByteArray() << none << none
                                        << "The file after '--obfuscate-words' cannot be read: %f: ";
    QTest::newRow("words file is a folder") << QStringList{"--yes", "--obfuscate-words", "%d"} << QByteArray() << none
                                            << none << "The file after '--obfuscate-words' cannot be read: %d: ";
    // QByteArray("") is empty but not null, so unlike in the rows above a file is created, with no
    // bytes in it.
    QTest::newRow("words file empty") << QStringList{"--obfuscate-words", "%f"} << QByteArray("") << none << none
                                      << "The file after '--obfuscate-words' holds no words: %f";
    QTest::newRow("words file blank") << QStringList{"--obfuscate-words", "%f"} << QByteArray("\xEF\xBB\xBF\r\n \n\t\n")
                                      << none << none << "The file after '--obfuscate-words' holds no words: %f";
    // The length is passed because the text holds zero bytes, at which a plain literal would end.
    // The literal is split after \xFE because "A" is a hex digit and would be read as part of the
    // escape. The 20 bytes are the mark and nine characters of two bytes, up to the "o" of the
    // second word.
    QTest::newRow("words, UTF-16LE with BOM") << QStringList{"--obfuscate-words", "%f"}
                                              << QByteArray("\xFF\xFE" "A\0c\0m\0e\0\r\0\n\0\xFC\0r\0o\0\r\0\n\0", 20)
                                              << QStringList{"Acme", "\u00fcro"} << none << QString();
    // The same text form with the high byte first: the mark and five characters make 12 bytes.
    QTest::newRow("words, UTF-16BE with BOM") << QStringList{"--obfuscate-words", "%f"}
                                              << QByteArray("\xFE\xFF\0A\0c\0m\0e\0\n", 12)
                                              << QStringList{"Acme"} << none << QString();
    // Two bytes of mark, two for "A" and a lone "c" make 5, so the last character lacks its second
    // byte. The file is refused as a whole instead of yielding "A", and the message names the
    // encoding taken from the mark.
    QTest::newRow("words, UTF-16 cut in a character") << QStringList{"--obfuscate-words", "%f"}
                                                      << QByteArray("\xFF\xFE" "A\0c", 5) << none << none
                                                      << "The file after '--obfuscate-words' is not UTF-16LE text: %f";
    QTest::newRow("words file twice") << QStringList{"--obfuscate-words", "%f", "--obfuscate-words", "%f"}
                                      << QByteArray("Acme\n") << none << none
                                      << "'--obfuscate-words' is given more than once.";
    // Without a byte order mark the file is read as UTF-8, where the byte FC cannot occur. A file
    // in a Windows code page is therefore refused and not read with wrong letters.
    QTest::newRow("words file not UTF-8") << QStringList{"--obfuscate-words", "%f"} << QByteArray("M\xFCller\n") << none
                                          << none << "The file after '--obfuscate-words' is not UTF-8 text: %f";
    // One unsuitable line refuses the whole file, although "Acme Corp" before it is fine. The
    // message quotes the line at fault.
    QTest::newRow("words file with a common word") << QStringList{"--obfuscate-words", "%f"}
                                                   << QByteArray("Acme Corp\na\n") << none << none
                                                   << "The file after '--obfuscate-words' names 'a', a common word, "
                                                      "which would be replaced everywhere: %f";
    QTest::newRow("words file with a product word") << QStringList{"--obfuscate-words", "%f"}
                                                    << QByteArray("Ombrion\r\nserver\r\n") << none << none
                                                    << "The file after '--obfuscate-words' names 'Ombrion', a word of "
                                                       "the product itself, which would be replaced everywhere: %f";
    QTest::newRow("words file with a built-in account") << QStringList{"--obfuscate-words", "%f"}
                                                        << QByteArray("Server\n") << none << none
                                                        << "The file after '--obfuscate-words' names 'Server', a common "
                                                           "word, which would be replaced everywhere: %f";
    QTest::newRow("words file name missing") << QStringList{"--obfuscate-words"} << QByteArray() << none << none
                                             << "Missing value after '--obfuscate-words'.";
    QTest::newRow("words file name empty") << QStringList{"--obfuscate-words="} << QByteArray() << none << none
                                           << "The file name after '--obfuscate-words' is empty.";
    QTest::newRow("domain missing") << QStringList{"--yes", "--obfuscate-domain"} << QByteArray() << none << none
                                    << "Missing value after '--obfuscate-domain'.";
    QTest::newRow("domain empty") << QStringList{"--obfuscate-domain="} << QByteArray() << none << none
                                  << "'' after '--obfuscate-domain' is not a DNS domain.";
    // Nothing is left once the dots are stripped, yet the message quotes the value as it was
    // typed.
    QTest::newRow("domain only dots") << QStringList{"--obfuscate-domain", ".."} << QByteArray() << none << none
                                      << "'..' after '--obfuscate-domain' is not a DNS domain.";
    QTest::newRow("domain with a blank") << QStringList{"--obfuscate-domain", "corp example"} << QByteArray() << none
                                         << none << "'corp example' after '--obfuscate-domain' is not a DNS domain.";
    QTest::newRow("domain as a path") << QStringList{"--obfuscate-domain", "C:\\corp"} << QByteArray() << none << none
                                      << "'C:\\corp' after '--obfuscate-domain' is not a DNS domain.";
}

// Writes the row's words file if it has one, puts the real paths into the arguments and the
// expected error, then parses. The file must be complete on disk before parseCommandLine() runs,
// since that call already reads it.
void TestCommandLine::obfuscationOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, words);
    QFETCH(QStringList, domains);
    QFETCH(QString, error);

    QVERIFY(m_Dir.isValid());
    // The row's name becomes the file name, with blanks replaced: "words file empty" gives
    // "words_file_empty.txt". Row names must thus be unique, and a row with a file may only use
    // characters that the file system accepts.
    const QString path = m_Dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))
                                        + QLatin1String(".txt"));
    if (!file.isNull()) {
        // This QFile hides the list of expected words inside the block. Leaving the block destroys
        // it, which flushes and closes the file; declared outside, it could still hold unwritten
        // bytes when the parser reads the path.
        QFile words(path);
        QVERIFY(words.open(QIODevice::WriteOnly));
        QCOMPARE(words.write(file), qint64(file.size()));
    }
    const QString folder = m_Dir.path();
    for (QString &argument : arguments)
        argument.replace(QLatin1String("%f"), path).replace(QLatin1String("%d"), folder);
    // The messages quote the path, so the expected text needs the same replacements as the
    // arguments.
    error.replace(QLatin1String("%f"), path).replace(QLatin1String("%d"), folder);

    arguments.prepend(QStringLiteral("ombrion-support"));
    const CommandLine commandLine = parseCommandLine(arguments);
    if (!error.isEmpty()) {
        // A comparison of the beginning only, because the reason that follows an unreadable file
        // depends on the system and its language.
        QVERIFY2(commandLine.m_Error.startsWith(error), qPrintable(commandLine.m_Error));
        QVERIFY(!commandLine.m_Error.contains(QLatin1Char('\n')));
        // An expected text ending in ": " announces a reason, so the message must be longer than
        // that text.
        if (error.endsWith(QLatin1String(": ")))
            QVERIFY2(commandLine.m_Error.size() > error.size(), "the system's reason follows");
        return;
    }
    QCOMPARE(commandLine.m_Error, QString());
    QCOMPARE(commandLine.m_ObfuscationWords, words);
    QCOMPARE(commandLine.m_ObfuscationDomains, domains);
    QVERIFY2(commandLine.m_Obfuscate, "either option turns obfuscation on");
}

void TestCommandLine::logOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("sinceDaysAgo"); // -1: no age limit
    // 0 means no size limit, which is why the row "size 0" below must be an error: taken
    // literally, the user's 0 would be the same as leaving the option out.
    QTest::addColumn<quint64>("maxBytes");
    QTest::addColumn<QString>("error");

    QTest::newRow("none") << QStringList{"--yes"} << -1 << quint64(0) << QString();
    QTest::newRow("days") << QStringList{"--yes", "--logs-since", "14d"} << 14 << quint64(0) << QString();
    // G stands for 2 to the power of 30, that is 1073741824 bytes. The quint64 casts in these rows
    // are needed because Qt Test wants the exact type of the column, not one that converts to it.
    QTest::newRow("size") << QStringList{"--logs-max-size=1G"} << -1 << (quint64(1) << 30) << QString();
    QTest::newRow("fleet") << QStringList{"--yes", "--logs-since", "14d", "--logs-max-size", "1G"} << 14
                           << (quint64(1) << 30) << QString();
    // Both the option names and the unit letters may be in either case: "500m" is 500 times
    // 1048576, or 524288000 bytes, and "7D" is seven days.
    QTest::newRow("in capitals") << QStringList{"--LOGS-MAX-SIZE", "500m", "--Logs-Since", "7D"} << 7
                                 << (quint64(500) << 20) << QString();
    QTest::newRow("yesterday") << QStringList{"--yes", "--logs-since", "yesterday"} << -1 << quint64(0)
                               << "'--logs-since' takes a date (2026-12-01) or a number of days (7d), not 'yesterday'.";
    // The date is well formed, so it gets a message of its own and not the one about the format.
    QTest::newRow("future") << QStringList{"--logs-since", "2999-01-01"} << -1 << quint64(0)
                            << "'--logs-since' names a day in the future: '2999-01-01'.";
    QTest::newRow("size 0") << QStringList{"--yes", "--logs-max-size", "0"} << -1 << quint64(0)
                            << "'--logs-max-size' takes a size above 0 such as 500M or 2G, not '0'.";
    QTest::newRow("size 5X") << QStringList{"--logs-max-size", "5X"} << -1 << quint64(0)
                             << "'--logs-max-size' takes a size such as 500M or 2G (MiB, GiB), not '5X'.";
    QTest::newRow("size missing") << QStringList{"--logs-max-size"} << -1 << quint64(0)
                                  << "Missing value after '--logs-max-size'.";
    QTest::newRow("since twice") << QStringList{"--logs-since", "7d", "--logs-since", "2d"} << -1 << quint64(0)
                                 << "'--logs-since' is given more than once.";
}

// The age limit is a point in time counted back from now, so the expected value cannot stand in
// the table. The test works it out from the clock at run time.
void TestCommandLine::logOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, sinceDaysAgo);
    QFETCH(quint64, maxBytes);
    QFETCH(QString, error);

    arguments.prepend(QStringLiteral("ombrion-support"));
    // The parser reads the clock somewhere between these two readings. With "14d" the limit must
    // lie between 14 days before the first and 14 days before the second, which allows for a slow
    // run but not for a limit rounded to midnight.
    const QDateTime before = QDateTime::currentDateTime();
    const CommandLine commandLine = parseCommandLine(arguments);
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(commandLine.m_Error, error);
    if (!error.isEmpty())
        return;
    // An invalid date is how the result says that no age limit was given, matching the -1 in the
    // table.
    QCOMPARE(commandLine.m_LogLimits.m_Since.isValid(), sinceDaysAgo >= 0);
    if (sinceDaysAgo >= 0) {
        QVERIFY(commandLine.m_LogLimits.m_Since >= before.addDays(-sinceDaysAgo));
        QVERIFY(commandLine.m_LogLimits.m_Since <= after.addDays(-sinceDaysAgo));
    }
    QCOMPARE(commandLine.m_LogLimits.m_MaxBytes, maxBytes);

    const QString help = commandLineHelp();
    for (const char *option : {"--logs-since <when>", "--logs-max-size <size>", "ombrino\\logs-left-out.txt"})
        QVERIFY2(help.contains(QLatin1String(option)), qPrintable(help));
}

void TestCommandLine::obfuscationOptionsInHelp()
{
    const QString help = commandLineHelp();
    for (const char *option : {"--obfuscate-words <file>", "--obfuscate-domain <name>"})
        QVERIFY2(help.contains(QLatin1String(option)), qPrintable(help));
}

// The first row holds the defaults, background priority and 0 threads, and the rows that give just
// one of the two options show that the other keeps its default.
void TestCommandLine::priorityAndThreads_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("background");
    // 0 means that --threads was not given. It cannot come from the user, since the row "threads
    // 0" is refused.
    QTest::addColumn<int>("threads");
    QTest::addColumn<QString>("error");

    QTest::newRow("defaults") << QStringList{"--yes"} << true << 0 << QString();
    QTest::newRow("background") << QStringList{"--priority", "background"} << true << 0 << QString();
    QTest::newRow("normal, unattended") << QStringList{"--yes", "--priority=normal"} << false << 0 << QString();
    QTest::newRow("one thread") << QStringList{"--threads", "1"} << true << 1 << QString();
    QTest::newRow("both") << QStringList{"--threads=8", "--priority", "normal", "--yes"} << false << 8 << QString();
    // The upper end of the range is accepted; "threads too many" below tries 257, the first value
    // beyond it.
    QTest::newRow("the most threads") << QStringList{"--threads", "256"} << true << 256 << QString();

    QTest::newRow("priority fast") << QStringList{"--yes", "--priority", "fast"} << true << 0
                                   << "'--priority' takes background or normal, not 'fast'.";
    // Unlike a folder after --output, this value is compared without regard to case.
    QTest::newRow("priority in capitals") << QStringList{"--priority", "Normal"} << false << 0 << QString();
    QTest::newRow("priority Background") << QStringList{"--PRIORITY", "Background"} << true << 0 << QString();
    QTest::newRow("priority twice") << QStringList{"--priority", "normal", "--priority", "background"} << false << 0
                                    << "'--priority' is given more than once.";
    QTest::newRow("threads twice") << QStringList{"--threads=2", "--Threads", "4"} << true << 0
                                   << "'--threads' is given more than once.";
    QTest::newRow("priority missing") << QStringList{"--priority"} << true << 0 << "Missing value after '--priority'.";
    QTest::newRow("threads 0") << QStringList{"--yes", "--threads", "0"} << true << 0
                               << "'--threads' takes a number from 1 to 256, not '0'.";
    QTest::newRow("threads x") << QStringList{"--threads", "x"} << true << 0
                               << "'--threads' takes a number from 1 to 256, not 'x'.";
    // The "=" makes "-2" plainly the value, so it is refused for its range and not as an unknown
    // option.
    QTest::newRow("threads negative") << QStringList{"--threads=-2"} << true << 0
                                      << "'--threads' takes a number from 1 to 256, not '-2'.";
    QTest::newRow("threads too many") << QStringList{"--threads", "257"} << true << 0
                                      << "'--threads' takes a number from 1 to 256, not '257'.";
    // An empty value after "=" counts as given, so it gets the message about the range and not
    // "Missing value".
    QTest::newRow("threads empty") << QStringList{"--threads="} << true << 0
                                   << "'--threads' takes a number from 1 to 256, not ''.";
}

// Checks the two settings together in each row, so an option that disturbed the other one would
// show up. Rows with an error return before the settings and the help are looked at.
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

// Starts a QCoreApplication and no GUI, so the tests run without a display. Qt's window options in
// the tables are plain strings for the parser and never reach an application object. The moc file
// is included below because the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
