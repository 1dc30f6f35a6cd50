#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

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
    if (!parser.parse(p_Arguments)) {
        commandLine.m_Error = parser.errorText();
        return commandLine;
    }
    if (!parser.positionalArguments().isEmpty()) {
        commandLine.m_Error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return commandLine;
    }
    commandLine.m_Help = parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
    commandLine.m_Version = parser.isSet(QStringLiteral("version"));
    commandLine.m_Yes = parser.isSet(options.m_Yes);
    commandLine.m_Obfuscate = parser.isSet(options.m_Obfuscate);
    if (parser.isSet(options.m_Output)) {
        commandLine.m_OutputFolder = parser.value(options.m_Output);
        commandLine.m_Error = checkPath(QStringLiteral("output"), commandLine.m_OutputFolder);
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
