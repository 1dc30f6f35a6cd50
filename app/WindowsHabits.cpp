#include "WindowsHabits.h"

const QStringList &helpOptionNames()
{
    static const QStringList names{QStringLiteral("?"), QStringLiteral("h"), QStringLiteral("help"),
                                   QStringLiteral("help-all")};
    return names;
}

const QStringList &versionOptionNames()
{
    static const QStringList names{QStringLiteral("v"), QStringLiteral("version")};
    return names;
}

QStringList withWindowsHabits(const QStringList &p_Arguments, const WindowsOptionNames &p_Names)
{
    QStringList result;
    bool valueNext = false;
    for (int i = 0; i < p_Arguments.size(); ++i) {
        QString argument = p_Arguments.at(i);
        // The program path and the value of the option before pass through untouched, so "--output
        // /?" keeps "/?" as its value.
        if (i == 0 || valueNext) {
            valueNext = false;
        } else if (argument == QLatin1String("/?") || argument == QLatin1String("-?")) {
            argument = QStringLiteral("--help");
        } else if (argument.startsWith(QLatin1String("--"))) {
            const int equals = argument.indexOf(QLatin1Char('='));
            const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2).toLower();
            if (p_Names.m_All.contains(name)) {
                // "--Output=C:\Logs" has equals at 8, so the name is 6 characters from 2, and
                // "=C:\Logs" is appended in its own case.
                argument = QLatin1String("--") + name + (equals < 0 ? QString() : argument.mid(equals));
                valueNext = equals < 0 && p_Names.m_WithValue.contains(name);
            }
        }
        result << argument;
    }
    return result;
}

QString singleDashHint(const QStringList &p_Arguments, const WindowsOptionNames &p_Names)
{
    bool valueNext = false;
    for (int i = 1; i < p_Arguments.size(); ++i) {
        const QString &argument = p_Arguments.at(i);
        if (valueNext) {
            valueNext = false;
            continue;
        }
        const bool longName = argument.startsWith(QLatin1String("--"));
        const int equals = argument.indexOf(QLatin1Char('='));
        const QString name = argument.mid(longName ? 2 : 1, equals < 0 ? -1 : equals - (longName ? 2 : 1)).toLower();
        if (longName) {
            valueNext = equals < 0 && p_Names.m_WithValue.contains(name);
            continue;
        }
        if (argument.startsWith(QLatin1Char('-')) && name.size() > 1 && p_Names.m_All.contains(name))
            return QStringLiteral("Unknown option '%1': did you mean --%2?").arg(argument.left(equals < 0 ? -1 : equals), name);
    }
    return QString();
}

int timesGiven(const QStringList &p_Found, const QStringList &p_Names)
{
    int count = 0;
    for (const QString &name : p_Found)
        count += p_Names.contains(name) ? 1 : 0;
    return count;
}

QString givenTwice(const QStringList &p_Found, const WindowsOptionNames &p_Names)
{
    for (const auto &option : p_Names.m_Once) {
        // Counts across all names of one option, so a short and a long form together make two.
        if (timesGiven(p_Found, option.second) > 1)
            return QStringLiteral("'--%1' is given more than once.").arg(option.first);
    }
    return QString();
}
