#include "SecretMasker.h"

#include <QTextCodec>
#include <QTextStream>

namespace
{
bool isNameEnd(const QString &p_Line, int p_At)
{
    return p_At == p_Line.size() || p_Line.at(p_At) == QLatin1Char('>') || p_Line.at(p_At).isSpace();
}

// The position just after "<name" of the next start tag of the element from p_From on, or -1.
// A bare self-closing tag ("<name/>", "<name />") holds nothing and does not count.
int findOpen(const QString &p_Line, const QString &p_Name, int p_From)
{
    const QString open = QLatin1Char('<') + p_Name;
    int at = p_From;
    while ((at = p_Line.indexOf(open, at, Qt::CaseSensitive)) >= 0) {
        const int after = at + open.size();
        at = after;
        if (!isNameEnd(p_Line, after))
            continue;
        int rest = after;
        while (rest < p_Line.size() && p_Line.at(rest).isSpace())
            ++rest;
        if (p_Line.midRef(rest).startsWith(QLatin1String("/>")))
            continue;
        return after;
    }
    return -1;
}

// The position just after "</name" of the next end tag from p_From on, or -1.
int findClose(const QString &p_Line, const QString &p_Name, int p_From)
{
    const QString close = QLatin1String("</") + p_Name;
    int at = p_From;
    while ((at = p_Line.indexOf(close, at, Qt::CaseSensitive)) >= 0) {
        at += close.size();
        if (isNameEnd(p_Line, at))
            return at;
    }
    return -1;
}

bool hasByteOrderMark(const QByteArray &p_Data)
{
    return p_Data.startsWith("\xEF\xBB\xBF") || p_Data.startsWith("\xFF\xFE")
           || p_Data.startsWith("\xFE\xFF") || p_Data.startsWith(QByteArray("\x00\x00\xFE\xFF", 4));
}

bool isValidUtf8(const QByteArray &p_Data)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(106)->toUnicode(p_Data.constData(), p_Data.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}
} // namespace

SecretMasker::SecretMasker(const QVector<MaskRule> &p_Rules) : m_Rules(p_Rules)
{
    for (const MaskRule &rule : m_Rules) {
        Element element;
        element.m_Name = rule.m_Tag.mid(1, rule.m_Tag.size() - 2);
        m_Elements.append(element);
    }
}

void SecretMasker::addLine(const QString &p_Line, QByteArray &p_Copy)
{
    bool inside = false;
    for (const Element &element : qAsConst(m_Elements))
        inside = inside || element.m_State != State::Outside;

    int decidingRule = -1;
    for (int rule = 0; !inside && decidingRule < 0 && rule < m_Elements.size(); ++rule) {
        if (findOpen(p_Line, m_Elements.at(rule).m_Name, 0) >= 0)
            decidingRule = rule;
    }

    for (Element &element : m_Elements)
        follow(element, p_Line);

    if (inside)
        return;
    p_Copy += decidingRule >= 0 ? m_Rules.at(decidingRule).m_Replacement : p_Line.toUtf8();
    p_Copy += '\n';
}

QString SecretMasker::openElement() const
{
    for (const Element &element : m_Elements) {
        if (element.m_State != State::Outside)
            return element.m_Name;
    }
    return QString();
}

void SecretMasker::follow(Element &p_Element, const QString &p_Line)
{
    int at = 0;
    for (;;) {
        switch (p_Element.m_State) {
        case State::Outside:
            at = findOpen(p_Line, p_Element.m_Name, at);
            if (at < 0)
                return;
            p_Element.m_State = State::InStartTag;
            break;
        case State::InStartTag:
            for (; at < p_Line.size(); ++at) {
                const QChar c = p_Line.at(at);
                if (!p_Element.m_Quote.isNull()) {
                    if (c == p_Element.m_Quote)
                        p_Element.m_Quote = QChar();
                } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                    p_Element.m_Quote = c;
                } else if (c == QLatin1Char('>')) {
                    break;
                }
            }
            if (at >= p_Line.size())
                return; // the start tag goes on in the next line
            p_Element.m_State = at > 0 && p_Line.at(at - 1) == QLatin1Char('/') ? State::Outside
                                                                                : State::InContent;
            ++at;
            break;
        case State::InContent:
            at = findClose(p_Line, p_Element.m_Name, at);
            if (at < 0)
                return;
            p_Element.m_State = State::Outside;
            break;
        }
    }
}

QByteArray maskConfigData(const QByteArray &p_Data, const QVector<MaskRule> &p_Rules, QString *p_OpenElement)
{
    QTextStream stream(p_Data);
    // Without a byte-order mark the locale's code page would garble UTF-8 text.
    if (!hasByteOrderMark(p_Data) && isValidUtf8(p_Data))
        stream.setCodec("UTF-8");

    SecretMasker masker(p_Rules);
    QByteArray copy;
    while (!stream.atEnd()) {
        // A file holding only a byte-order mark is not at its end before the first read, but
        // has no line: that read gives a null text.
        const QString line = stream.readLine();
        if (line.isNull())
            break;
        masker.addLine(line, copy);
    }
    if (p_OpenElement)
        *p_OpenElement = masker.openElement();
    return copy;
}
