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
// One option of the program: its name, its value's name (none for a switch), its help text and
// what its values make of the command line. The list below drives the parser, the checks that go
// by name, and --help.
struct OptionDefinition
{
    const char *m_Name;
    const char *m_ValueName; // null: a switch
    const char *m_Help;
    bool m_Repeatable; // may be given more than once; each adds a value
    // Takes the option's values (one for a switch, its own name) into p_CommandLine; sets its
    // m_Error on a bad one.
    void (*m_Apply)(const QStringList &p_Values, CommandLine &p_CommandLine);
};

QStringList readObfuscationWords(const QString &p_Path, QString &p_Error);
QString checkedDomain(const QString &p_Value, QString &p_Error);
QString checkPath(const QString &p_Option, const QString &p_Value);

void applyOutput(const QStringList &p_Values, CommandLine &p_CommandLine)
{
    p_CommandLine.m_OutputFolder = p_Values.first();
    p_CommandLine.m_Error = checkPath(QStringLiteral("output"), p_CommandLine.m_OutputFolder);
}

void applyObfuscationWords(const QStringList &p_Values, CommandLine &p_CommandLine)
{
    p_CommandLine.m_Obfuscate = true;
    for (const QString &path : p_Values) {
        for (const QString &word : readObfuscationWords(path, p_CommandLine.m_Error)) {
            if (!p_CommandLine.m_ObfuscationWords.contains(word))
                p_CommandLine.m_ObfuscationWords << word;
        }
        if (!p_CommandLine.m_Error.isEmpty())
            return;
    }
}

void applyObfuscationDomains(const QStringList &p_Values, CommandLine &p_CommandLine)
{
    p_CommandLine.m_Obfuscate = true;
    for (const QString &value : p_Values) {
        const QString domain = checkedDomain(value, p_CommandLine.m_Error);
        if (!p_CommandLine.m_Error.isEmpty())
            return;
        if (!p_CommandLine.m_ObfuscationDomains.contains(domain, Qt::CaseInsensitive))
            p_CommandLine.m_ObfuscationDomains << domain;
    }
}

void applyPriority(const QStringList &p_Values, CommandLine &p_CommandLine)
{
    const QString &priority = p_Values.first();
    if (priority.compare(QLatin1String("normal"), Qt::CaseInsensitive) == 0)
        p_CommandLine.m_Background = false;
    else if (priority.compare(QLatin1String("background"), Qt::CaseInsensitive) != 0)
        p_CommandLine.m_Error = QStringLiteral("'--priority' takes background or normal, not '%1'.").arg(priority);
}

void applyThreads(const QStringList &p_Values, CommandLine &p_CommandLine)
{
    const QString &threads = p_Values.first();
    bool ok = false;
    p_CommandLine.m_Threads = threads.toInt(&ok);
    if (!ok || p_CommandLine.m_Threads < 1 || p_CommandLine.m_Threads > kMaxThreads)
        p_CommandLine.m_Error =
            QStringLiteral("'--threads' takes a number from 1 to %1, not '%2'.").arg(kMaxThreads).arg(threads);
}

const OptionDefinition kOptions[] = {
    {"yes", nullptr,
     "Collect without asking and without a window, for administrators and machines without a display. Progress "
     "goes to standard output.",
     false, [](const QStringList &, CommandLine &p_CommandLine) { p_CommandLine.m_Yes = true; }},
    {"output", "folder",
     "Write the package into <folder> instead of the Desktop; the folder is created when it is missing.", false,
     applyOutput},
    {"obfuscate", nullptr,
     "Replace host names, addresses and user names in the package by stand-ins; the map back to them is written "
     "beside the package.",
     false, [](const QStringList &, CommandLine &p_CommandLine) { p_CommandLine.m_Obfuscate = true; }},
    {"obfuscate-words", "file",
     "Also replace each word or phrase listed in <file> (UTF-8, one a line), such as the company name; turns on "
     "--obfuscate.",
     false, applyObfuscationWords},
    {"obfuscate-domain", "name",
     "Also replace the hosts of the DNS domain <name> as those of the machine's own domain; may be repeated; turns "
     "on --obfuscate.",
     true, applyObfuscationDomains},
    {"priority", "background|normal",
     "background (the default): pack at the lowest CPU and I/O priority, leaving the machine to its services; "
     "normal: pack as fast as the machine allows.",
     false, applyPriority},
    {"threads", "n",
     "Compress on at most <n> threads (1 to %1); the default is one per core. The package is the same for any "
     "number.",
     false, applyThreads},
    {"logs-since", "when",
     "Pack only the log files modified at or after <when>: a date (2026-12-01) or a number of days (7d).", false,
     [](const QStringList &p_Values, CommandLine &p_CommandLine) {
         parseLogsSince(p_Values.first(), QDateTime::currentDateTime(), p_CommandLine.m_LogLimits.m_Since,
                        p_CommandLine.m_Error);
     }},
    {"logs-max-size", "size",
     "Pack at most <size> of logs (500M, 2G: MiB, GiB), the newest first; the file that crosses the limit is packed "
     "as its last part from a line start, older ones are left out. ombrino\\logs-left-out.txt in the package lists "
     "what was left out or cut.",
     false,
     [](const QStringList &p_Values, CommandLine &p_CommandLine) {
         parseLogsMaxSize(p_Values.first(), p_CommandLine.m_LogLimits.m_MaxBytes, p_CommandLine.m_Error);
     }},
};

QCommandLineOption qtOption(const OptionDefinition &p_Definition)
{
    const QString name = QLatin1String(p_Definition.m_Name);
    const QString help = QString::fromLatin1(p_Definition.m_Help).replace(QLatin1String("%1"), QString::number(kMaxThreads));
    return p_Definition.m_ValueName ? QCommandLineOption(name, help, QLatin1String(p_Definition.m_ValueName))
                              : QCommandLineOption(name, help);
}

void setUp(QCommandLineParser &p_Parser)
{
    p_Parser.setApplicationDescription(
        QStringLiteral("Collects technical information about this machine and Ombrion into the support "
                       "package Veltrane-Ombrion.zolv.\nExit codes: 0 written, 1 not written completely, "
                       "2 bad arguments."));
    p_Parser.addHelpOption();
    p_Parser.addVersionOption();
    for (const OptionDefinition &definition : kOptions)
        p_Parser.addOption(qtOption(definition));
}

// Our options as the Windows habits need them: every name, those that take a value, and those
// that may be given only once, each with the name that the error names.
WindowsOptionNames windowsOptionNames()
{
    WindowsOptionNames names;
    names.m_Once = {{QStringLiteral("help"), helpOptionNames()}, {QStringLiteral("version"), versionOptionNames()}};
    names.m_All = helpOptionNames() + versionOptionNames();
    for (const OptionDefinition &definition : kOptions) {
        const QString name = QLatin1String(definition.m_Name);
        names.m_All << name;
        if (definition.m_ValueName)
            names.m_WithValue << name;
        if (!definition.m_Repeatable)
            names.m_Once.append({name, QStringList{name}});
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
    // Dots at the ends are dropped so that different spellings of a domain compare equal:
    // ".corp.example." becomes "corp.example".
    QString domain = p_Value.trimmed();
    while (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    while (domain.endsWith(QLatin1Char('.')))
        domain.chop(1);
    // The test for empty is needed because all_of() is true for an empty range: "..." has lost all
    // its dots by now and must not pass. Letters and digits of any script are accepted, not only
    // ASCII.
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
    // For example, --output "C:\out dir\" --yes arrives as the single value C:\out dir" --yes, so
    // the quote inside the value is the only trace of the lost option.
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
    setUp(parser);
    CommandLine commandLine;
    const WindowsOptionNames names = windowsOptionNames();
    commandLine.m_Error = singleDashHint(p_Arguments, names);
    if (!commandLine.m_Error.isEmpty())
        return commandLine;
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
    // In the list's order; the first bad value is the one named.
    for (const OptionDefinition &definition : kOptions) {
        const QString name = QLatin1String(definition.m_Name);
        if (!parser.isSet(name))
            continue;
        definition.m_Apply(definition.m_ValueName ? parser.values(name) : QStringList{name}, commandLine);
        if (!commandLine.m_Error.isEmpty())
            return commandLine;
    }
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
    // style and stylesheet are also in isQtOptionWithEquals, because Qt takes them in both forms,
    // "-style fusion" and "-style=fusion". withoutQtOptions chooses the list by whether the
    // argument holds an equals sign.
    return isOneOf(p_Name, {"style", "stylesheet", "platform", "platformpluginpath", "platformtheme", "plugin",
                            "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry"});
}

// These stand alone, so the argument after one of them is still looked at for itself.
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

// For "prog -style fusion --yes" the result is "prog --yes", and p_QtOptions receives "-style";
// "fusion" is skipped along with it. What remains keeps its order, so the program stays first and
// our options stay next to their values.
QStringList withoutQtOptions(const QStringList &p_Arguments, QStringList *p_QtOptions)
{
    QStringList rest;
    for (int i = 0; i < p_Arguments.size(); ++i) {
        const QString &argument = p_Arguments.at(i);
        QString name;
        // The name stays empty for the program itself, for words without a dash and for a bare "-"
        // or "--"; all of these are kept.
        if (i > 0 && argument.startsWith(QLatin1Char('-')))
            name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const int equals = name.indexOf(QLatin1Char('='));
        const bool withValue = equals < 0 && isQtOptionWithValue(name);
        // An argument is kept when it has no name, or when its form is not one that Qt takes for
        // that name. "--output=D:\out" is kept because output is not Qt's, and
        // "-platform=offscreen" because platform takes its value from the next argument.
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
    // Trying the untouched arguments first means that a list which parses is left alone, even if
    // one of its values happens to read like a Qt option.
    const CommandLine strict = parseStrictly(p_Arguments);
    if (strict.m_Error.isEmpty())
        return strict;
    // The window run hands Qt's options to QApplication, as any Qt program does; the unattended
    // run, help and version do not know them.
    QStringList qtOptions;
    const QStringList ours = withoutQtOptions(p_Arguments, &qtOptions);
    // Without a Qt option to remove, a second pass would see the same arguments, so the first
    // error stands.
    if (qtOptions.isEmpty())
        return strict;
    CommandLine withQt = parseStrictly(ours);
    // An error of the second pass goes first, since it concerns our own options. For "--yes
    // -platform offscreen" that pass succeeds with m_Yes set, and the message then names
    // "-platform".
    if (withQt.m_Error.isEmpty() && (withQt.m_Yes || withQt.m_Help || withQt.m_Version))
        withQt.m_Error = QStringLiteral("Qt's option '%1' applies only to the run with a window.").arg(qtOptions.first());
    return withQt;
}

QString commandLineHelp()
{
    QCommandLineParser parser;
    setUp(parser);
    return parser.helpText();
}

QVector<CommandLineOptionHelp> commandLineOptions()
{
    QVector<CommandLineOptionHelp> options;
    for (const OptionDefinition &definition : kOptions) {
        const QCommandLineOption option = qtOption(definition);
        options.append({option.names().first(), option.valueName(), option.description()});
    }
    return options;
}
