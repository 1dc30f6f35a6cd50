#include "KnownNames.h"

#include "AddressText.h"
#include "CharClass.h"
#include "ObfuscationPolicy.h"
#include "Obfuscator.h"
#include "PseudonymTable.h"

#include <QTextCodec>
#include <QtAlgorithms>

#include <algorithm>
#include <climits>
#include <numeric>

using namespace CharClass;

namespace
{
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
        if (u >= 0x80 || (u != '.' && !(kTable.m_Class[u] & kLabel)))
            return false;
    }
    return true;
}

QString cleanDomain(const QString &p_Domain)
{
    QString domain = p_Domain.trimmed();
    while (domain.endsWith(QLatin1Char('.')))
        domain.chop(1);
    return domain;
}


// The code pages 8-bit text on a Windows machine comes in: UTF-8, the western ANSI code page, the
// system's ANSI code page, and the console's OEM code pages (western ones, and the one that goes
// with the system's ANSI code page), in which netstat and systeminfo write.
QVector<QTextCodec *> eightBitCodecs()
{
    QVector<QTextCodec *> codecs{QTextCodec::codecForMib(106), QTextCodec::codecForName("windows-1252"),
                                 QTextCodec::codecForLocale()};
    static const char *const kOemFor[][2] = {
        {"windows-1250", "IBM 852"}, {"windows-1251", "IBM 866"}, {"windows-1253", "IBM 737"},
        {"windows-1254", "IBM 857"}, {"windows-1257", "IBM 775"},
    };
    const QByteArray ansi = QTextCodec::codecForLocale()->name().toLower();
    for (const auto &pair : kOemFor) {
        if (ansi == pair[0])
            codecs << QTextCodec::codecForName(pair[1]);
    }
    codecs << QTextCodec::codecForName("IBM 850") << QTextCodec::codecForName("IBM 437");
    QVector<QTextCodec *> unique;
    for (QTextCodec *codec : qAsConst(codecs)) {
        if (codec && !unique.contains(codec))
            unique << codec;
    }
    return unique;
}

QByteArray encode(QTextCodec *p_pCodec, const QString &p_Text, bool *p_pOk)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QByteArray bytes = p_pCodec->fromUnicode(p_Text.constData(), p_Text.size(), &state);
    *p_pOk = state.invalidChars == 0 && !bytes.isEmpty()
             && (p_pCodec->mibEnum() == 106 || bytes.size() == p_Text.size()); // one byte a character
    return bytes;
}

} // namespace

uint KnownNames::fold(uint p_Unit)
{
    if (p_Unit < 0x80)
        return CharClass::asciiLower(p_Unit);
    // The Turkish dotted capital and dotless small i fold to i, as a Turkish locale writes them.
    return p_Unit == 0x130 || p_Unit == 0x131 ? uint('i') : QChar::toCaseFolded(p_Unit);
}

bool KnownNames::isOwnShortName(const QString &p_Folded) const
{
    const int tilde = p_Folded.indexOf(QLatin1Char('~'));
    if (m_UserName.isEmpty() || tilde < 1 || tilde > 6 || p_Folded.size() > 8 || tilde + 1 == p_Folded.size())
        return false;
    for (int i = tilde + 1; i < p_Folded.size(); ++i) {
        if (!p_Folded.at(i).isDigit())
            return false;
    }
    // Windows drops blanks and dots from the long name and keeps its first letters.
    QString letters = m_UserName;
    letters.remove(QLatin1Char(' '));
    letters.remove(QLatin1Char('.'));
    return letters.startsWith(p_Folded.left(tilde));
}

QString KnownNames::decodeEightBit(const QByteArray &p_Bytes)
{
    for (QTextCodec *codec : eightBitCodecs()) {
        if (codec->mibEnum() == 106)
            continue;
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        const QString text = codec->toUnicode(p_Bytes.constData(), p_Bytes.size(), &state);
        bool letters = state.invalidChars == 0;
        for (int i = 0; letters && i < p_Bytes.size(); ++i)
            letters = uchar(p_Bytes.at(i)) < 0x80 || (i < text.size() && text.at(i).isLetterOrNumber());
        if (letters && text.size() == p_Bytes.size())
            return text;
    }
    return QString::fromLatin1(p_Bytes);
}

QString KnownNames::fold(const QString &p_Text)
{
    QString folded = p_Text;
    for (QChar &c : folded)
        c = QChar(ushort(fold(c.unicode())));
    return folded;
}

KnownNames::KnownNames(const ObfuscationNames &p_Names, PseudonymTable &p_Table) : m_Table(p_Table)
{
    std::copy(std::begin(kTable.m_Class), std::end(kTable.m_Class), std::begin(m_Classes));

    // Known MACs first: they get the first stand-ins.
    for (const quint64 mac : p_Names.m_Macs)
        addMac(mac & 0xFFFFFFFFFFFFull);
    for (const QString &address : p_Names.m_Addresses) {
        const QStringList parts = address.trimmed().split(QLatin1Char('.'));
        quint32 value = 0;
        bool ok = parts.size() == 4;
        for (int i = 0; ok && i < 4; ++i) {
            const uint part = parts.at(i).toUInt(&ok);
            ok = ok && part < 256;
            value = value << 8 | part;
        }
        if (ok)
            m_OwnIpv4.insert(value);
    }

    QString domain = cleanDomain(p_Names.m_DnsDomain);
    QStringList labels;
    QStringList fullNames;
    for (const QString &given : p_Names.m_HostNames) {
        const QString name = cleanDomain(given);
        const int dot = name.indexOf(QLatin1Char('.'));
        if (dot < 0) {
            labels << name;
            continue;
        }
        labels << name.left(dot);
        const QString rest = name.mid(dot + 1);
        // Without a domain of its own, the machine's full name tells it.
        if (domain.isEmpty())
            domain = rest;
        else if (rest.compare(domain, Qt::CaseInsensitive) != 0)
            fullNames << name;
    }

    for (const QString &label : qAsConst(labels)) {
        addName(label, StandIns::host(0));
        if (!label.isEmpty() && !ObfuscationPolicy::isStopWord(label) && isDnsName(label))
            m_OwnHosts << asciiLower(label.toLatin1());
    }
    for (const QString &name : qAsConst(fullNames))
        addName(name, StandIns::domainHost(0));

    if (!domain.isEmpty() && !ObfuscationPolicy::isStopWord(domain)) {
        if (!isDnsName(domain))
            addName(domain, StandIns::kDomain); // found as a name only
        addDomain(domain, StandIns::kDomain);
        if (isDnsName(domain)) {
            m_Domain = asciiLower(domain.toLatin1());
            m_DomainLabels << fold(domain.section(QLatin1Char('.'), 0, 0));
        }
        // Its parent domains, down to two labels.
        QStringList parts = domain.split(QLatin1Char('.'));
        while (parts.size() > 2) {
            parts.removeFirst();
            addDomain(parts.join(QLatin1Char('.')), {});
        }
    }
    for (const QString &extra : p_Names.m_ExtraDomains)
        addDomain(cleanDomain(extra), {});
    // A domain's first label is its usual NetBIOS name ("KESTROVA\jsorensen" of kestrova.example),
    // also where the machine belongs to another domain or to none.
    for (const QByteArray &known : qAsConst(m_Domains)) {
        const QString label = fold(QString::fromLatin1(known.left(known.indexOf('.'))));
        if (known.contains('.') && !label.isEmpty() && !m_DomainLabels.contains(label)
            && !ObfuscationPolicy::isStopWord(label))
            m_DomainLabels << label;
    }

    const QString netbios = p_Names.m_NetbiosDomain.trimmed();
    if (!netbios.isEmpty() && !ObfuscationPolicy::isStopWord(netbios)) {
        addName(netbios, StandIns::kNetbiosDomain);
        m_DomainLabels << fold(netbios);
        if (isDnsName(netbios))
            m_NetbiosLabels << asciiLower(netbios.toLatin1());
    }
    if (!ObfuscationPolicy::isStopWord(p_Names.m_UserName.trimmed())) {
        addName(p_Names.m_UserName, StandIns::user(0));
        m_UserName = fold(p_Names.m_UserName.trimmed());
    }
    // The customer's words are numbered from 1 in the order given; they are names like any other
    // but never a stop word: the customer asked for them.
    int wordNumber = 0;
    for (const QString &word : p_Names.m_Words) {
        if (!word.trimmed().isEmpty())
            addName(word, StandIns::word(++wordNumber), true);
    }
    finish();
}

void KnownNames::addDomain(const QString &p_Domain, const QByteArray &p_StandIn)
{
    // The machine's own domain may be a single label ("corp"); the others have two at least.
    if (p_Domain.isEmpty() || !isDnsName(p_Domain) || (!p_StandIn.size() && !p_Domain.contains(QLatin1Char('.'))))
        return;
    const QByteArray lower = asciiLower(p_Domain.toLatin1());
    if (m_Domains.contains(lower))
        return;
    const QByteArray standIn = p_StandIn.isEmpty()
                                   ? StandIns::domain(m_Domains.size())
                                   : p_StandIn;
    m_Domains << lower;
    addName(p_Domain, standIn, true);
    // Its distinguished name: "DC=corp,DC=example".
    QByteArray dn;
    QByteArray dnStandIn;
    for (const QByteArray &label : lower.split('.'))
        dn += (dn.isEmpty() ? "dc=" : ",dc=") + label;
    for (const QByteArray &label : standIn.split('.'))
        dnStandIn += (dnStandIn.isEmpty() ? "DC=" : ",DC=") + label;
    m_DomainDns << dn;
    m_DomainDnStandIns << dnStandIn;
    addName(QString::fromLatin1(dn), dnStandIn, true);
    QByteArray spaced = dn;
    spaced.replace(",dc=", ", dc=");
    QByteArray spacedStandIn = dnStandIn;
    spacedStandIn.replace(",DC=", ", DC=");
    addName(QString::fromLatin1(spaced), spacedStandIn, true);
}

// The machine's own MAC in the spellings the generic MAC recogniser does not see: without
// separators, with blanks, as registry bytes, in dotted groups of four. (Its EUI-64 ids are found
// inside IPv6 addresses and in runs of hex pairs.)
void KnownNames::addMac(quint64 p_Mac)
{
    if (ObfuscationPolicy::keepsMac(p_Mac) || m_Macs.contains(p_Mac))
        return;
    m_Macs << p_Mac;
    const quint64 standIn = m_Table.macStandIn(p_Mac);
    const auto spell = [](quint64 p_Value, int p_Bytes, const char *p_Separator, int p_Group) {
        QByteArray text;
        for (int i = p_Bytes - 1; i >= 0; --i) {
            text += QByteArray::number(quint8(p_Value >> (8 * i)) | 0x100, 16).mid(1).toUpper();
            if (i > 0 && (p_Bytes - i) % p_Group == 0)
                text += p_Separator;
        }
        return text;
    };
    const struct
    {
        const char *m_Separator;
        int m_Group;
    } kForms[] = {{"", 1}, {" ", 1}, {",", 1}, {".", 2}, {"-", 3}};
    for (const auto &form : kForms) {
        addName(QString::fromLatin1(spell(p_Mac, 6, form.m_Separator, form.m_Group)),
                spell(standIn, 6, form.m_Separator, form.m_Group), true);
    }

}

void KnownNames::addName(const QString &p_Text, const QByteArray &p_StandIn, bool p_EvenCommon)
{
    const QString text = p_Text.trimmed();
    if (text.isEmpty() || (!p_EvenCommon && ObfuscationPolicy::isStopWord(text)))
        return;
    for (const QChar c : text) {
        if (c.unicode() < 0x20) // a line break in a name would defeat cutting streams at line ends
            return;
    }
    const QString folded = fold(text);
    for (const UnitForm &form : qAsConst(m_UnitForms)) {
        if (form.m_Lower == folded)
            return;
    }
    const int index = m_Table.addNamed(p_StandIn);
    m_UnitForms.append(UnitForm{folded, index, {}});
    addByteForms(text, index);
}

// 8-bit text spells a non-ASCII name in UTF-8 or in one of the code pages; every letter in either
// case, so both case spellings are kept where they have one size.
void KnownNames::addByteForms(const QString &p_Text, int p_Index)
{
    if (isAscii(p_Text)) {
        const QByteArray lower = asciiLower(p_Text.toLatin1());
        m_ByteForms.append(ByteForm{lower, lower, p_Index, nullptr, {}});
        // A Turkish locale writes the capital of i dotted and the small of I dotless (UTF-8).
        if (p_Text.contains(QLatin1Char('i'), Qt::CaseInsensitive)) {
            QString upper = p_Text.toUpper();
            upper.replace(QLatin1Char('I'), QChar(0x130));
            QString small = p_Text.toLower();
            small.replace(QLatin1Char('i'), QChar(0x131));
            m_ByteForms.append(ByteForm{asciiLower(small.toUtf8()), upper.toUtf8(), p_Index,
                                        QTextCodec::codecForMib(106), {}});
        }
        return;
    }
    const QString lowerText = p_Text.toLower();
    const QString upperText = p_Text.toUpper();
    QVector<QByteArray> spellings;
    for (QTextCodec *codec : eightBitCodecs()) {
        bool lowerOk;
        bool upperOk;
        const QByteArray lower = asciiLower(encode(codec, lowerText, &lowerOk));
        const QByteArray upper = encode(codec, upperText, &upperOk);
        if (!lowerOk || spellings.contains(lower))
            continue;
        spellings << lower;
        if (upperOk && upper.size() == lower.size()) {
            m_ByteForms.append(ByteForm{lower, upper, p_Index, codec, {}});
            continue;
        }
        m_ByteForms.append(ByteForm{lower, lower, p_Index, codec, {}});
        if (upperOk && !spellings.contains(asciiLower(upper))) {
            spellings << asciiLower(upper);
            m_ByteForms.append(ByteForm{asciiLower(upper), upper, p_Index, codec, {}});
        }
    }
}

void KnownNames::finish()
{
    const auto longerFirst = [](const auto &p_A, const auto &p_B) { return p_A.m_Lower.size() > p_B.m_Lower.size(); };
    std::stable_sort(m_ByteForms.begin(), m_ByteForms.end(), longerFirst);
    std::stable_sort(m_UnitForms.begin(), m_UnitForms.end(), longerFirst);
    const auto longer = [](const QByteArray &p_A, const QByteArray &p_B) { return p_A.size() > p_B.size(); };
    std::stable_sort(m_Domains.begin(), m_Domains.end(), longer);
    QVector<int> order(m_DomainDns.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [this](int p_A, int p_B) { return m_DomainDns.at(p_A).size() > m_DomainDns.at(p_B).size(); });
    QVector<QByteArray> dns;
    QVector<QByteArray> dnStandIns;
    for (const int i : qAsConst(order)) {
        dns << m_DomainDns.at(i);
        dnStandIns << m_DomainDnStandIns.at(i);
    }
    m_DomainDns = dns;
    m_DomainDnStandIns = dnStandIns;
    for (int i = 0; i < m_ByteForms.size(); ++i) {
        ByteForm &form = m_ByteForms[i];
        for (int k = 0; k < 3 && k < form.m_Lower.size(); ++k) {
            form.m_Head |= quint32(uchar(form.m_Lower.at(k)) | 0x20) << (8 * k);
            form.m_HeadMask |= quint32(0xFF) << (8 * k);
            form.m_HeadExact = form.m_HeadExact && (uchar(form.m_Upper.at(k)) | 0x20) == (uchar(form.m_Lower.at(k)) | 0x20);
        }
        for (const uint first : {uint(uchar(form.m_Lower.at(0))), uint(uchar(form.m_Upper.at(0))),
                                 uint(uchar(form.m_Lower.at(0))) - (uint(uchar(form.m_Lower.at(0))) - 'a' < 26u ? 32 : 0)}) {
            if (m_FormsByFirst[first].isEmpty() || m_FormsByFirst[first].last() != i)
                m_FormsByFirst[first] << i;
        }
        // The pairs a name's first two bytes may form, each byte from either spelling (as the
        // scanner compares them); any second byte for a name of one byte.
        for (const char first : {form.m_Lower.at(0), form.m_Upper.at(0)}) {
            for (uint second = 0; second < 256; ++second) {
                if (form.m_Lower.size() > 1 && (second | 0x20) != (uchar(form.m_Lower.at(1)) | 0x20)
                    && (second | 0x20) != (uchar(form.m_Upper.at(1)) | 0x20))
                    continue;
                const uint key = (uchar(first) | 0x20) | (second | 0x20) << 8;
                m_NamePairs[key >> 6] |= quint64(1) << (key & 63);
            }
        }
        // "DC=..." is looked at from its '=' (a trigger of the scanner), not by a prefix.
        if (form.m_Lower.startsWith("dc="))
            continue;
        for (const QByteArray *spelling : {&form.m_Lower, &form.m_Upper}) {
            const uchar first = uchar(spelling->at(0));
            m_Classes[first] |= kNameFirst;
            if (uint(first) - 'a' < 26u)
                m_Classes[first - 32] |= kNameFirst;
        }
    }
    for (const UnitForm &form : qAsConst(m_UnitForms)) {
        const QChar first = form.m_Lower.at(0);
        for (const QChar variant : {first, first.toUpper(), first.toLower(), first.toTitleCase()}) {
            if (variant.unicode() >= 0x80 && !m_NameFirstUnits.contains(variant.unicode()))
                m_NameFirstUnits.append(variant.unicode());
        }
    }
    // A byte of 0x80 or more outside UTF-8 is a word character only where every code page read
    // calls it a letter or digit: where they disagree, the value beside it is replaced.
    const QVector<QTextCodec *> codecs = eightBitCodecs();
    for (int b = 0x80; b < 0x100; ++b) {
        bool word = true;
        for (QTextCodec *codec : codecs) {
            if (codec->mibEnum() == 106)
                continue;
            const char byte = char(b);
            const QString text = codec->toUnicode(&byte, 1);
            word = word && text.size() == 1 && text.at(0).isLetterOrNumber();
        }
        if (word)
            m_HighWords[(b - 0x80) >> 6] |= quint64(1) << ((b - 0x80) & 63);
    }
}

bool KnownNames::addLearnedName(const QString &p_Text, const QByteArray &p_StandIn)
{
    if (!ObfuscationPolicy::isLearnable(p_Text))
        return false;
    const int forms = m_UnitForms.size();
    addName(p_Text, p_StandIn);
    return m_UnitForms.size() != forms;
}

void KnownNames::refinish()
{
    for (QVector<int> &forms : m_FormsByFirst)
        forms.clear();
    finish();
}
