#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVector>

// A line that holds nothing but the file's secret element m_Tag (for example "<password>")
// becomes m_Replacement.
struct MaskRule
{
    QString m_Tag;
    QByteArray m_Replacement;
};

// The mask line of a secret element that does not end and for which the file has no rule of
// its own. NAME is the secret's name as the file writes it.
//   <!-- NAME: XXXXXXXXXXXXXXXX -->
QByteArray genericMaskLine(const QString &p_Name);

// What replaces a secret's value where only the value goes.
QString valueMask();

struct MaskedConfig
{
    QByteArray m_Copy;     // UTF-8, "\n" line ends; empty when the copy went to a device
    bool m_HasSecret = false;
    QStringList m_Values;   // every secret value found, for the package's final check
    int m_NotLookedFor = 0; // values masked but not looked for elsewhere: placeholders, short ones
    QStringList m_Problems; // what the copy could mask only as far as it could tell
    QString m_ReadError;    // why the file could not be read whole; empty when it could
    int m_SecretCount = 0;  // the secrets masked; overlapping ones count as one
};

// How many characters of a file are masked at a time, at least: a file of any size is read in
// pieces of about this size, cut between lines where no secret runs on.
constexpr int kMaskWindow = 4 * 1024 * 1024;

// The masked copy of a configuration file's bytes. The encoding is decided from the whole data
// (TextEncoding); where the evidence is weak the other reading's values are masked too. The
// file's own mask line stands for a line that holds nothing but its secret elements; elsewhere
// only the value of a secret is replaced and every other character of its line stays, comments
// included. The lines inside a secret element that has its own mask line are left out, and the
// text after its end on its last line stays, as a line of its own.
MaskedConfig maskConfig(const QByteArray &p_Data, const QVector<MaskRule> &p_Rules);

// The same for a device read from its start, in pieces of p_Window characters; with p_Copy the
// copy is written there instead of into m_Copy.
MaskedConfig maskConfigDevice(QIODevice &p_Device, const QVector<MaskRule> &p_Rules, QIODevice *p_Copy = nullptr,
                              int p_Window = kMaskWindow);

// The copy alone.
QByteArray maskConfigData(const QByteArray &p_Data, const QVector<MaskRule> &p_Rules);
