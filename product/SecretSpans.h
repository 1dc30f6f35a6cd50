#pragma once

#include "SecretMasker.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// What the finder of secrets in a configuration text reports: where each secret stands, the
// secret values themselves (for the package's final check), and what could not be told for sure.
struct SecretSpan
{
    int m_Start = 0; // the first character of the secret's markup
    int m_End = 0;   // just after its last character
    // The characters that hold the value and are replaced in the copy; empty where the value is
    // empty (X are written there all the same).
    int m_ValueStart = 0;
    int m_ValueEnd = 0;
    QString m_Name; // as the file writes it: an element's or attribute's name, a connection string's key
    bool m_Element = false;   // a secret element, for which the file's own mask line may stand
    bool m_InComment = false; // inside a comment: it stays there, only its value goes
    bool m_Unended = false;   // an element that does not end: masked as far as it can be told
};

struct SecretFindings
{
    QVector<SecretSpan> m_Spans;
    QStringList m_Values;  // looked for in every entry
    QStringList m_Skipped; // placeholders and values too short to look for elsewhere
    QSet<QString> m_Known; // both, to tell a value again at once
    bool m_SpansOnly = false; // where only the places are wanted: no values are gathered
    QStringList m_Problems;
    // Markup that is still open at the end of the text (a comment, CDATA, a tag): from there on
    // a text read in pieces cannot be cut.
    int m_OpenFrom = -1;
};

// The secret names: the secret tags of every configuration file, pwd and passwd, matched in any
// letter case and with any namespace prefix.
bool isSecretName(const QString &p_QualifiedName);
// A name that a key or name attribute gives a secret: a secret name.
bool isSecretKey(const QString &p_QualifiedName);
// A value, as it decodes and as the file writes it, and for values over several lines each of its
// lines, without surrounding blanks; placeholders and short values are only counted.
void addSecretValue(SecretFindings &p_Findings, const QString &p_Value);

// Text of the file as the XML means it, with where each character stands in the file.
struct DecodedText
{
    QString m_Text;
    QVector<int> m_From; // the file position of each character, and one for the end
};
// Entities and character references decoded; CDATA sections taken as they are and comments
// left out where p_Markup is true (element text), so that a value split by them is joined.
// Markup other than those ends a piece: the pieces of an element's text.
QVector<DecodedText> decodeText(const QString &p_Text, int p_Start, int p_End, bool p_Markup);

// Password= and Pwd= in a connection string (key=value; pairs, values quoted or in braces with
// ';' inside), in any letter case, in decoded text; each found value is added as a span.
void findConnectionSecrets(const QString &p_File, const DecodedText &p_Text, bool p_InComment, SecretFindings &p_Findings);

// Every secret of a configuration text: secret elements with their text, attributes, keys and
// names that name a secret with their value or text, connection-string passwords, also inside
// comments and CDATA. Comments, CDATA and quotes inside tags are no markup for the rest; an
// element that does not end is masked as far as it can be told.
void findSecrets(const QString &p_Text, SecretFindings &p_Findings);

// The masked text of p_Text with what was found in it: lines that hold nothing but secret
// elements get a mask line (the file's own for its elements), the values of all other secrets are
// replaced where they stand.
QString maskedText(const QString &p_Text, const SecretFindings &p_Findings, const QVector<MaskRule> &p_Rules);
// The copy is UTF-8: a declaration of another encoding would make XML tools misread it.
QString withOwnDeclaration(const QString &p_Text);
