#include "KnownNames.h"

#include "CharClass.h"
#include "ObfuscationPolicy.h"
#include "Obfuscator.h"
#include "PseudonymTable.h"

#include <QTextCodec>

#include <algorithm>

using namespace CharClass;

namespace
{
QString asciiLower(const QString &p_Text)
{
    QString lower = p_Text;
    for (QChar &c : lower)
        c = QChar(ushort(CharClass::asciiLower(c.unicode())));
    return lower;
}

QByteArray asciiLower(const QByteArray &p_Bytes)
{
    QByteArray lower = p_Bytes;
    for (char &c : lower)
        c = char(CharClass::asciiLower(uchar(c)));
    return lower;
}

bool isAscii(const QString &p_Text)
{
    for (const QChar c : p_Text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Labels of [A-Za-z0-9_-] joined by single dots.
bool isDnsName(const QString &p_Text)
{
    if (p_Text.isEmpty() || p_Text.startsWith(QLatin1Char('.')) || p_Text.endsWith(QLatin1Char('.'))
        || p_Text.contains(QLatin1String("..")))
        return false;
    for (const QChar c : p_Text) {
        const ushort u = c.unicode();
        // The 0x80 bound comes first because a UTF-16 unit can lie far beyond the end of the class
        // table.
        if (u >= 0x80 || (u != '.' && !(kTable.m_Class[u] & kLabel)))
            return false;
    }
    return true;
}

const char kObfuscatedDomain[] = "obfuscated.invalid";
} // namespace

KnownNames::KnownNames(const ObfuscationNames &p_Names, PseudonymTable &p_Table) : m_Table(p_Table)
{
    // Works on its own copy, since the kNameFirst bits set below depend on the names given here.
    std::copy(std::begin(kTable.m_Class), std::end(kTable.m_Class), std::begin(m_Classes));

    QString domain = p_Names.m_DnsDomain.trimmed();
    while (domain.endsWith(QLatin1Char('.')))
        domain.chop(1);
    QStringList labels;
    QStringList fullNames;
    for (const QString &given : p_Names.m_HostNames) {
        QString name = given.trimmed();
        while (name.endsWith(QLatin1Char('.')))
            name.chop(1);
        const int dot = name.indexOf(QLatin1Char('.'));
        if (dot < 0) {
            labels << name;
            continue;
        }
        // With no domain given, "PC7.corp.example" yields label "PC7" and domain "corp.example"; a
        // later "PC7.lan.example" has another domain and is also kept whole.
        labels << name.left(dot);
        const QString rest = name.mid(dot + 1);
        // Without a domain of its own, the machine's full name tells it.
        if (domain.isEmpty())
            domain = rest;
        else if (rest.compare(domain, Qt::CaseInsensitive) != 0)
            fullNames << name;
    }

    for (const QString &label : qAsConst(labels)) {
        addName(label, "host0");
        if (!label.isEmpty() && !ObfuscationPolicy::isStopWord(label) && isDnsName(label))
            m_OwnHosts << asciiLower(label.toLatin1());
    }
    for (const QString &name : qAsConst(fullNames))
        addName(name, QByteArray("host0.") + kObfuscatedDomain);
    if (!domain.isEmpty() && !ObfuscationPolicy::isCommonName(domain)) {
        addName(domain, kObfuscatedDomain);
        if (isDnsName(domain))
            m_Domain = asciiLower(domain.toLatin1());
    }
    addName(p_Names.m_UserName, "user0");

    // Longest first, so that a full name is met before a label it begins with.
    const auto longerFirst = [](const auto &p_A, const auto &p_B) { return p_A.m_Lower.size() > p_B.m_Lower.size(); };
    std::stable_sort(m_ByteForms.begin(), m_ByteForms.end(), longerFirst);
    std::stable_sort(m_UnitForms.begin(), m_UnitForms.end(), longerFirst);
    for (const ByteForm &form : qAsConst(m_ByteForms)) {
        const uchar first = uchar(form.m_Lower.at(0));
        m_Classes[first] |= kNameFirst;
        // The unsigned subtraction wraps for anything below 'a', so only a to z pass: 'c' (99)
        // also marks 'C' (67), while '7' marks itself alone.
        if (uint(first) - 'a' < 26u)
            m_Classes[first - 32] |= kNameFirst;
    }
    for (const ByteForm &form : qAsConst(m_ByteForms)) {
        const QPair<uchar, uchar> prefix(uchar(form.m_Lower.at(0)) | 0x20,
                                         form.m_Lower.size() > 1 ? uchar(form.m_Lower.at(1)) | 0x20 : 0);
        if (!m_NamePrefixes.contains(prefix))
            m_NamePrefixes.append(prefix);
    }
    for (const UnitForm &form : qAsConst(m_UnitForms)) {
        const ushort first = form.m_Lower.at(0).unicode();
        if (first >= 0x80 && !m_NameFirstUnits.contains(first))
            m_NameFirstUnits.append(first);
    }
}

void KnownNames::addName(const QString &p_Text, const QByteArray &p_StandIn)
{
    const QString text = p_Text.trimmed();
    if (text.isEmpty() || ObfuscationPolicy::isCommonName(text))
        return;
    for (const QChar c : text) {
        if (c.unicode() < 0x20) // a line break in a name would defeat cutting streams at line ends
            return;
    }
    const QString lower = asciiLower(text);
    for (const UnitForm &form : qAsConst(m_UnitForms)) {
        if (form.m_Lower == lower)
            return;
    }
    // Taken only after all the checks above, so a rejected or repeated name uses no table entry.
    const int index = m_Table.addNamed(p_StandIn);
    m_UnitForms.append(UnitForm{lower, index, {}});

    // 8-bit text spells a non-ASCII name in UTF-8 or in an ANSI code page: the western one, and
    // the system's own where it differs and gives one byte per character.
    if (isAscii(text)) {
        m_ByteForms.append(ByteForm{asciiLower(text.toLatin1()), index, nullptr, {}});
        return;
    }
    QVector<QTextCodec *> codecs{QTextCodec::codecForMib(106), QTextCodec::codecForName("windows-1252"),
                                 QTextCodec::codecForLocale()};
    QVector<QByteArray> spellings;
    for (QTextCodec *codec : qAsConst(codecs)) {
        if (!codec)
            continue;
        // Without IgnoreHeader the UTF-8 codec would put a byte-order mark before the name, and
        // the form would not match inside running text.
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        const QByteArray bytes = codec->fromUnicode(text.constData(), text.size(), &state);
        // Drops a code page that lacks one of the characters, and a locale codec that repeats an
        // earlier spelling.
        if (state.invalidChars > 0 || bytes.isEmpty() || spellings.contains(bytes))
            continue;
        if (codec->mibEnum() != 106 && bytes.size() != text.size())
            continue;
        spellings << bytes;
        m_ByteForms.append(ByteForm{asciiLower(bytes), index, codec, {}});
    }
}
