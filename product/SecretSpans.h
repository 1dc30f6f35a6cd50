#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// What the finders of secrets in a configuration text report: the stretches of text that hold a
// secret, the secret values themselves (for the package's final check), and what could not be
// told for sure.
struct SecretSpan
{
    int m_Start = 0; // the first character of the secret's markup
    int m_End = 0;   // just after its last character
    QString m_Name;  // as the file writes it: an element's or attribute's name, a connection string's key
    bool m_Element = false; // a secret element or its tag, rather than an attribute or a key's value
};

struct SecretFindings
{
    QVector<SecretSpan> m_Spans;
    QStringList m_Values;
    QStringList m_Problems;
};

// The secret names: the secret tags of every configuration file, matched in any letter case and
// with any namespace prefix.
bool isSecretName(const QString &p_QualifiedName);
// A value and, for values over several lines, each of its lines, without surrounding blanks.
void addSecretValue(SecretFindings &p_Findings, const QString &p_Value);

// Secret elements of a well-formed document, found by an XML reader; false when p_Text is not
// well-formed (nothing is added then).
bool findXmlSecrets(const QString &p_Text, SecretFindings &p_Findings);
// Secret elements by line rules, for text that is not well-formed: comments, CDATA and quotes
// outside tags are no markup, and an element that does not end is masked only as far as it can
// be told.
void findLineSecrets(const QString &p_Text, SecretFindings &p_Findings);
// Secret attributes, key/value pairs naming a secret, connection-string passwords and secret tags
// written anywhere (in comments too): by their text, for both kinds of file.
void findSecretText(const QString &p_Text, SecretFindings &p_Findings);
