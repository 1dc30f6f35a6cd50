#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// A line holding the file's secret element m_Tag (for example "<password>") becomes m_Replacement.
struct MaskRule
{
    QString m_Tag;
    QByteArray m_Replacement;
};

// The mask line of a secret for which the file has no rule: a secret element in another letter
// case, with a namespace prefix or of another file, a secret attribute, a key naming a secret,
// a connection-string password. NAME is the secret's name as the file writes it.
//   <!-- NAME: XXXXXXXXXXXXXXXX -->
QByteArray genericMaskLine(const QString &p_Name);

struct MaskedConfig
{
    QByteArray m_Copy;     // UTF-8, "\n" line ends
    bool m_HasSecret = false;
    QStringList m_Values;   // every secret value found, for the package's final check
    QStringList m_Problems; // what the copy could mask only as far as it could tell
    int m_SecretCount = 0;  // the secrets masked; overlapping ones count as one
};

// The masked copy of a configuration file's bytes. Secrets are found by an XML reader where the
// file is well-formed, else by line rules; each line that holds a secret, or where one begins,
// becomes a mask line (the file's own for its secret elements); the lines inside a secret are
// left out, and the text after a secret's end on its last line stays, as a line of its own.
MaskedConfig maskConfig(const QByteArray &p_Data, const QVector<MaskRule> &p_Rules);

// The copy alone.
QByteArray maskConfigData(const QByteArray &p_Data, const QVector<MaskRule> &p_Rules);
