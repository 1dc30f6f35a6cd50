#include "CommandLine.h"

#include "ObfuscationPolicy.h"
#include "WindowsHabits.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextCodec>

#include <algorithm>

#include <initializer_list>

namespace
{
struct Options
{
    QCommandLineOption m_Yes{QStringLiteral("yes"),
                             QStringLiteral("Collect without asking and without a window, for administrators and "
                                            "machines without a display. Progress goes to standard output.")};
    QCommandLineOption m_Output{QStringLiteral("output"),
                                QStringLiteral("Write the package into <folder> instead of the Desktop; the folder "
                                               "is created when it is missing."),
                                QStringLiteral("folder")};
    QCommandLineOption m_Obfuscate{QStringLiteral("obfuscate"),
                                   QStringLiteral("Replace host names, addresses and user names in the package by "
                                                  "stand-ins; the map back to them is written beside the package.")};
    QCommandLineOption m_ObfuscateWords{
        QStringLiteral("obfuscate-words"),
        QStringLiteral("Also replace each word or phrase listed in <file> (UTF-8, one a line), such as the company "
                       "name; turns on --obfuscate."),
        QStringLiteral("file")};
    QCommandLineOption m_ObfuscateDomain{
        QStringLiteral("obfuscate-domain"),
        QStringLiteral("Also replace the hosts of the DNS domain <name> as those of the machine's own domain; may "
                       "be repeated; turns on --obfuscate."),
        QStringLiteral("name")};
    QCommandLineOption m_Priority{QStringLiteral("priority"),
                                  QStringLiteral("background (the default): pack at the lowest CPU and I/O priority, "
                                                 "leaving the machine to its services; normal: pack as fast as "
                                                 "the machine allows."),
                                  QStringLiteral("background|normal")};
    QCommandLineOption m_Threads{QStringLiteral("threads"),
                                 QStringLiteral("Compress on at most <n> threads (1 to %1); the default is one per "
                                                "core. The package is the same for any number.")
                                     .arg(kMaxThreads),
                                 QStringLiteral("n")};
    QCommandLineOption m_LogsSince{QStringLiteral("logs-since"),
                                   QStringLiteral("Pack only the log files modified at or after <when>: a date "
                                                  "(2026-12-01) or a number of days (7d)."),
                                   QStringLiteral("when")};
    QCommandLineOption m_LogsMaxSize{
        QStringLiteral("logs-max-size"),
        QStringLiteral("Pack at most <size> of logs (500M, 2G: MiB, GiB), the newest first; the file that "
                       "crosses the limit is packed as its last part from a line start, older ones are left out. "
                       "ombrino\\logs-left-out.txt in the package lists what was left out or cut."),
        QStringLiteral("size")};

    // Every option of ours, for the checks that go by name.
    QList<const QCommandLineOption *> all() const
    {
        return {&m_Yes,       &m_Output,   &m_Obfuscate, &m_ObfuscateWords, &m_ObfuscateDomain,
                &m_Priority,  &m_Threads,  &m_LogsSince, &m_LogsMaxSize};
    }
};

void setUp(QCommandLineParser &p_Parser, const Options &p_Options)
{
    p_Parser.setApplicationDescription(
        QStringLiteral("Collects technical information about this machine and Ombrion into the support "
                       "package Veltrane-Ombrion.zolv.\nExit codes: 0 written, 1 not written completely, "
                       "2 bad arguments."));
    p_Parser.addHelpOption();
    p_Parser.addVersionOption();
    p_Parser.addOption(p_Options.m_Yes);
    p_Parser.addOption(p_Options.m_Output);
    p_Parser.addOption(p_Options.m_Obfuscate);
    p_Parser.addOption(p_Options.m_ObfuscateWords);
    p_Parser.addOption(p_Options.m_ObfuscateDomain);
    p_Parser.addOption(p_Options.m_Priority);
    p_Parser.addOption(p_Options.m_Threads);
    p_Parser.addOption(p_Options.m_LogsSince);
    p_Parser.addOption(p_Options.m_LogsMaxSize);
}

// Our options as the Windows habits need them: every name, those that take a value, and those
// that may be given only once, each with the name that the error names.
WindowsOptionNames windowsOptionNames(const Options &p_Options)
{
    WindowsOptionNames names;
    names.m_Once = {{QStringLiteral("help"), helpOptionNames()}, {QStringLiteral("version"), versionOptionNames()}};
    names.m_All = helpOptionNames() + versionOptionNames();
    for (const QCommandLineOption *option : p_Options.all()) {
        names.m_All << option->names();
        if (!option->valueName().isEmpty())
            names.m_WithValue << option->names();
        // Each names another domain.
        if (option != &p_Options.m_ObfuscateDomain)
            names.m_Once.append({option->names().first(), option->names()});
    }
    return names;
}

// The words of a --obfuscate-words file: its lines without surrounding blanks, blank lines left
// out. A file that cannot be read, is not UTF-8 or holds no word would hide nothing, so it is an
// error, in p_Error.
QStringList readObfuscationWords(const QString &p_Path, QString &p_Error)
{
    const QString option = QStringLiteral("'--obfuscate-words'");
    if (p_Path.isEmpty()) {
        p_Error = QStringLiteral("The file name after %1 is empty.").arg(option);
        return QStringList();
    }
    QFile file(p_Path);
    if (!file.open(QIODevice::ReadOnly)) {
        p_Error = QStringLiteral("The file after %1 cannot be read: %2: %3").arg(option, p_Path, file.errorString());
        return QStringList();
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        p_Error = QStringLiteral("The file after %1 cannot be read: %2: %3").arg(option, p_Path, file.errorString());
        return QStringList();
    }
    // A word mangled by a wrong decoding would never be found, and so never replaced. A
    // byte-order mark decides: PowerShell 5's > writes UTF-16 with one.
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec *codec = QTextCodec::codecForUtfText(bytes, utf8);
    QTextCodec::ConverterState state;
    QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        p_Error = QStringLiteral("The file after %1 is not %2 text: %3")
                      .arg(option, codec == utf8 ? QStringLiteral("UTF-8") : QString::fromLatin1(codec->name()), p_Path);
        return QStringList();
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList words;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString word = line.trimmed();
        if (!word.isEmpty() && !words.contains(word))
            words << word;
    }
    if (words.isEmpty())
        p_Error = QStringLiteral("The file after %1 holds no words: %2").arg(option, p_Path);
    else if (!ObfuscationPolicy::refusedCustomerWord(words).isEmpty())
        p_Error = QStringLiteral("The file after %1 names %2, which would be replaced everywhere: %3")
                      .arg(option, ObfuscationPolicy::refusedCustomerWord(words), p_Path);
    return words;
}

// A DNS domain as given to --obfuscate-domain, without a leading or trailing dot; empty with
// p_Error set when it cannot be one.
QString checkedDomain(const QString &p_Value, QString &p_Error)
{
    QString domain = p_Value.trimmed();
    while (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    while (domain.endsWith(QLatin1Char('.')))
        domain.chop(1);
    const bool valid = !domain.isEmpty() && std::all_of(domain.cbegin(), domain.cend(), [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.');
    });
    if (!valid) {
        p_Error = QStringLiteral("'%1' after '--obfuscate-domain' is not a DNS domain.").arg(p_Value);
        return QString();
    }
    return domain;
}

// In cmd, "C:\out dir\" ends in an escaped quote: the folder takes the quote and every argument
// after it, which silently drops --obfuscate or --yes. No folder name holds a quote.
QString checkPath(const QString &p_Option, const QString &p_Value)
{
    if (p_Value.isEmpty())
        return QStringLiteral("The folder after '--%1' is empty.").arg(p_Option);
    if (p_Value.contains(QLatin1Char('"')))
        return QStringLiteral("The path after '--%1' contains a quote (\"): in cmd a backslash before a closing "
                              "quote escapes it, so write \"C:\\out dir\" or \"C:\\out dir\\\\\", not "
                              "\"C:\\out dir\\\".")
            .arg(p_Option);
    return QString();
}

CommandLine parseStrictly(const QStringList &p_Arguments)
{
    QCommandLineParser parser;
    const Options options;
    setUp(parser, options);
    CommandLine commandLine;
    const WindowsOptionNames names = windowsOptionNames(options);
    if (!parser.parse(withWindowsHabits(p_Arguments, names))) {
        commandLine.m_Error = parser.errorText();
        return commandLine;
    }
    commandLine.m_Error = givenTwice(parser.optionNames(), names);
    if (!commandLine.m_Error.isEmpty())
        return commandLine;
    if (!parser.positionalArguments().isEmpty()) {
        commandLine.m_Error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return commandLine;
    }
    commandLine.m_Help = timesGiven(parser.optionNames(), helpOptionNames()) > 0;
    commandLine.m_Version = parser.isSet(QStringLiteral("version"));
    commandLine.m_Yes = parser.isSet(options.m_Yes);
    commandLine.m_Obfuscate = parser.isSet(options.m_Obfuscate) || parser.isSet(options.m_ObfuscateWords)
                              || parser.isSet(options.m_ObfuscateDomain);
    for (const QString &value : parser.values(options.m_ObfuscateDomain)) {
        const QString domain = checkedDomain(value, commandLine.m_Error);
        if (!commandLine.m_Error.isEmpty())
            return commandLine;
        if (!commandLine.m_ObfuscationDomains.contains(domain, Qt::CaseInsensitive))
            commandLine.m_ObfuscationDomains << domain;
    }
    for (const QString &path : parser.values(options.m_ObfuscateWords)) {
        for (const QString &word : readObfuscationWords(path, commandLine.m_Error)) {
            if (!commandLine.m_ObfuscationWords.contains(word))
                commandLine.m_ObfuscationWords << word;
        }
        if (!commandLine.m_Error.isEmpty())
            return commandLine;
    }
    if (parser.isSet(options.m_Output)) {
        commandLine.m_OutputFolder = parser.value(options.m_Output);
        commandLine.m_Error = checkPath(QStringLiteral("output"), commandLine.m_OutputFolder);
    }
    if (parser.isSet(options.m_Priority)) {
        const QString priority = parser.value(options.m_Priority);
        if (priority.compare(QLatin1String("normal"), Qt::CaseInsensitive) == 0)
            commandLine.m_Background = false;
        else if (priority.compare(QLatin1String("background"), Qt::CaseInsensitive) != 0)
            commandLine.m_Error =
                QStringLiteral("'--priority' takes background or normal, not '%1'.").arg(priority);
    }
    if (parser.isSet(options.m_Threads)) {
        const QString threads = parser.value(options.m_Threads);
        bool ok = false;
        commandLine.m_Threads = threads.toInt(&ok);
        if (!ok || commandLine.m_Threads < 1 || commandLine.m_Threads > kMaxThreads)
            commandLine.m_Error =
                QStringLiteral("'--threads' takes a number from 1 to %1, not '%2'.").arg(kMaxThreads).arg(threads);
    }
    if (parser.isSet(options.m_LogsSince) && commandLine.m_Error.isEmpty())
        parseLogsSince(parser.value(options.m_LogsSince), QDateTime::currentDateTime(),
                       commandLine.m_LogLimits.m_Since, commandLine.m_Error);
    if (parser.isSet(options.m_LogsMaxSize) && commandLine.m_Error.isEmpty())
        parseLogsMaxSize(parser.value(options.m_LogsMaxSize), commandLine.m_LogLimits.m_MaxBytes,
                         commandLine.m_Error);
    return commandLine;
}

// Qt's own options, which QApplication takes from the arguments it is given. Qt accepts each
// with one dash or two.
bool isOneOf(const QString &p_Name, std::initializer_list<const char *> p_Names)
{
    for (const char *name : p_Names) {
        if (p_Name == QLatin1String(name))
            return true;
    }
    return false;
}

// The value is the next argument.
bool isQtOptionWithValue(const QString &p_Name)
{
    return isOneOf(p_Name, {"style", "stylesheet", "platform", "platformpluginpath", "platformtheme", "plugin",
                            "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry"});
}

bool isQtSwitch(const QString &p_Name)
{
    return isOneOf(p_Name, {"reverse", "widgetcount", "nograb", "dograb"});
}

// The value follows '=' in the same argument.
bool isQtOptionWithEquals(const QString &p_Name)
{
    return isOneOf(p_Name, {"style", "stylesheet", "dialogs", "fontengine", "qmljsdebugger"});
}
} // namespace

QStringList withoutQtOptions(const QStringList &p_Arguments, QStringList *p_QtOptions)
{
    QStringList rest;
    for (int i = 0; i < p_Arguments.size(); ++i) {
        const QString &argument = p_Arguments.at(i);
        QString name;
        if (i > 0 && argument.startsWith(QLatin1Char('-')))
            name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const int equals = name.indexOf(QLatin1Char('='));
        const bool withValue = equals < 0 && isQtOptionWithValue(name);
        if (name.isEmpty() || (equals < 0 && !withValue && !isQtSwitch(name))
            || (equals >= 0 && !isQtOptionWithEquals(name.left(equals)))) {
            rest << argument;
            continue;
        }
        if (p_QtOptions)
            *p_QtOptions << argument;
        // Qt takes the value only when there is one.
        if (withValue && i + 1 < p_Arguments.size())
            ++i;
    }
    return rest;
}

CommandLine parseCommandLine(const QStringList &p_Arguments)
{
    const CommandLine strict = parseStrictly(p_Arguments);
    if (strict.m_Error.isEmpty())
        return strict;
    // The window run hands Qt's options to QApplication, as any Qt program does; the unattended
    // run, help and version do not know them.
    QStringList qtOptions;
    const QStringList ours = withoutQtOptions(p_Arguments, &qtOptions);
    if (qtOptions.isEmpty())
        return strict;
    CommandLine withQt = parseStrictly(ours);
    if (withQt.m_Error.isEmpty() && (withQt.m_Yes || withQt.m_Help || withQt.m_Version))
        withQt.m_Error = QStringLiteral("Qt's option '%1' applies only to the run with a window.").arg(qtOptions.first());
    return withQt;
}

QString commandLineHelp()
{
    QCommandLineParser parser;
    const Options options;
    setUp(parser, options);
    return parser.helpText();
}
