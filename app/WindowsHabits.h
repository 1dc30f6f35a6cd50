#pragma once

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// What Windows administrators type: /? and -? for the help, option names in any letter case
// (--YES, --Output), and an option given twice by mistake, where the last value would silently win.

// The names the parser knows, without dashes.
struct WindowsOptionNames
{
    QStringList m_All;
    QStringList m_WithValue; // their value is the next argument unless given with '='
    QVector<QPair<QString, QStringList>> m_Once; // an option that may be given once: its name in errors, all its names
};

// The names of the help and version options as the parser knows them.
const QStringList &helpOptionNames();
const QStringList &versionOptionNames();

// p_Arguments (the first being the program) with /? and -? as --help and known option names in
// lower case. Values are never touched, also where they look like an option.
QStringList withWindowsHabits(const QStringList &p_Arguments, const WindowsOptionNames &p_Names);

// How often the parser found an option under any of p_Names (p_Found: as the parser lists them).
int timesGiven(const QStringList &p_Found, const QStringList &p_Names);

// PowerShell's habit: a long name after one dash (-yes, -Output), which the parser would take for
// single letters. "Unknown option '-yes': did you mean --yes?" for the first; empty when there is none.
QString singleDashHint(const QStringList &p_Arguments, const WindowsOptionNames &p_Names);

// "'--output' is given more than once." for the first such option; empty when there is none.
QString givenTwice(const QStringList &p_Found, const WindowsOptionNames &p_Names);
