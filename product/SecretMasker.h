#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// A line holding the opening tag m_Tag (for example "<password>") is replaced by m_Replacement.
struct MaskRule
{
    QString m_Tag;
    QByteArray m_Replacement;
};

// Builds the copy of a configuration file line by line. A line that opens a secret element is
// replaced by the rule's fixed mask line, also when the start tag carries attributes or the
// element is self-closing with attributes; when the element runs on over later lines, those
// lines are left out up to and including the one that ends it.
class SecretMasker
{
public:
    explicit SecretMasker(const QVector<MaskRule> &p_Rules);

    // Appends the copy of p_Line and a "\n" to p_Copy, or nothing for a line inside a secret.
    void addLine(const QString &p_Line, QByteArray &p_Copy);

    // The name of a secret element that has begun and not ended yet; empty when none.
    QString openElement() const;

private:
    enum class State
    {
        Outside,
        InStartTag,
        InContent
    };

    struct Element
    {
        QString m_Name;
        State m_State = State::Outside;
        QChar m_Quote; // the open quote of an attribute value, null outside one
    };

    void follow(Element &p_Element, const QString &p_Line);

    QVector<MaskRule> m_Rules;
    QVector<Element> m_Elements; // one per rule
};

// The masked copy of a configuration file's bytes, in UTF-8 with "\n" line ends. Files with a
// byte-order mark are read in its encoding, other valid UTF-8 as UTF-8, anything else in the
// locale's 8-bit code page. p_OpenElement, when given, receives the name of a secret element
// that never ends (the rest of the file was left out), or an empty text.
QByteArray maskConfigData(const QByteArray &p_Data, const QVector<MaskRule> &p_Rules,
                          QString *p_OpenElement = nullptr);
