#include "ResidualCheck.h"

#include "EncodedForms.h"
#include "ObfuscationPolicy.h"
#include "Obfuscator.h"
#include "ResidualAddresses.h"
#include "ResidualText.h"
#include "StandIns.h"
#include "TextEncoding.h"

#include <QRegularExpression>
#include <QTextCodec>

#include <algorithm>
#include <numeric>
#include <cstring>

using namespace ResidualText;

namespace
{
// lines() indexes this table by Kind, so the order here must follow that enum and KindCount may
// not exceed the nine texts.
const char *const kKindTexts[] = {"host names",   "DNS domain names",  "NetBIOS domain names", "user names",
                                  "own addresses", "own MAC addresses", "customer words",       "addresses",
                                  "MAC addresses"};

// In the order of the counters that ResidualAddresses::count() fills: 0 for IPv4, 1 for IPv6, 2
// for MACs.
const char *const kUnknownTexts[] = {"IPv4 addresses", "IPv6 addresses", "MAC addresses"};
} // namespace

// The order of the blocks decides the kind that is reported: addIdentifier() ignores a text it
// already knows, so a customer word that is also a host name stays a host name.
ResidualCheck::ResidualCheck(const ObfuscationNames &p_Names, StandInOf p_StandInOf, IsKeptVersion p_IsKeptVersion)
    : m_StandInOf(std::move(p_StandInOf)), m_IsKeptVersion(std::move(p_IsKeptVersion))
{
    // Short names and common words are matched as whole words only, since they would turn up
    // inside other words. Longer ones are also found within a word.
    const auto shortOrCommon = [](const QString &p_Text) {
        return p_Text.size() < kShortestInWord || ObfuscationPolicy::isStopWord(p_Text);
    };
    for (const QString &name : p_Names.m_HostNames)
        addIdentifier(name, HostName, shortOrCommon(name));
    QStringList domains = p_Names.m_ExtraDomains;
    if (!p_Names.m_DnsDomain.trimmed().isEmpty()) {
        // The machine's domain and its parents down to two labels.
        QStringList labels = p_Names.m_DnsDomain.trimmed().split(QLatin1Char('.'), Qt::SkipEmptyParts);
        // "a.corp.example.com" adds itself, "corp.example.com" and "example.com", then stops, so
        // that the top label alone is not searched for. A domain of one label is added once.
        while (!labels.isEmpty()) {
            domains << labels.join(QLatin1Char('.'));
            if (labels.size() <= 2)
                break;
            labels.removeFirst();
        }
    }
    for (const QString &domain : qAsConst(domains))
        addIdentifier(domain, DomainName, shortOrCommon(domain));
    addIdentifier(p_Names.m_NetbiosDomain, NetbiosDomain, shortOrCommon(p_Names.m_NetbiosDomain));
    addIdentifier(p_Names.m_UserName, UserName, shortOrCommon(p_Names.m_UserName));
    for (const QString &address : p_Names.m_Addresses) {
        addIdentifier(address, OwnAddress, true, true);
        const QStringList parts = address.trimmed().split(QLatin1Char('.'));
        // The numeric value is kept beside the string pattern so that learnAddress() can tell the
        // machine's own addresses and leave them out of its table. An IPv6 address does not split
        // into four parts and is searched for as a string only.
        quint32 value = 0;
        bool ok = parts.size() == 4;
        for (const QString &part : parts) {
            bool number = false;
            const uint octet = part.toUInt(&number);
            ok = ok && number && octet <= 255;
            value = value << 8 | (octet & 0xFF);
        }
        if (ok)
            m_OwnIpv4.insert(value);
    }
    for (const quint64 mac : p_Names.m_Macs) {
        if (ObfuscationPolicy::keepsMac(mac & 0xFFFFFFFFFFFFull))
            continue;
        // Also as a number, "0x3c5282aabbcc", which the scanner leaves: a name there would make it
        // stop at every '0'.
        QStringList spellings = EncodedForms::macSpellings(mac);
        // Relies on the order of macSpellings(): index 2 is the bare spelling. The same index
        // turns on p_RunEnd in the loop below, for that spelling alone.
        spellings << QStringLiteral("0x") + spellings.at(2);
        // Without separators also at the end of a DUID written so ("000100012A3B4C5D3C5282AABBCC").
        for (int i = 0; i < spellings.size(); ++i)
            addIdentifier(spellings.at(i), OwnMac, true, true, i == 2);
        m_OwnMacs.insert(mac & 0xFFFFFFFFFFFFull);
    }
    for (const QString &word : p_Names.m_Words)
        addIdentifier(word, CustomerWord, shortOrCommon(word.trimmed()));
    // Comes last, as it builds the byte finders from the patterns added above.
    setWideSearch(true);
}

// A hash table with open addressing: a collision moves on to the next slot. Key 0 marks a free
// slot, so a zero key is not stored and value() returns 0 for it.
template <typename Value>
void ResidualCheck::ValueTable<Value>::insert(Value p_Key, Value p_Value)
{
    if (!p_Key)
        return;
    // Grows before the table is more than 70 percent full. Of 1024 slots 716 can be taken; the
    // next insert makes it 2048. The size stays a power of two, which the mask needs, and the free
    // slots are what ends the probing loops here and in value().
    if (10 * (size_t(m_Count) + 1) > 7 * m_Slots.size()) {
        std::vector<Slot> grown(std::max<size_t>(1024, 2 * m_Slots.size()), Slot{0, 0});
        // After the swap grown holds the old slots. They are inserted anew, as a key's place in
        // the larger table can differ. The count starts from zero because each insert raises it.
        grown.swap(m_Slots);
        m_Count = 0;
        for (const Slot &slot : grown) {
            if (slot.m_Key)
                insert(slot.m_Key, slot.m_Value);
        }
    }
    const size_t mask = m_Slots.size() - 1;
    for (size_t slot = slotOf(p_Key);; slot = (slot + 1) & mask) {
        Slot &here = m_Slots[slot];
        if (here.m_Key == p_Key)
            return; // the first stand-in stays
        if (!here.m_Key) {
            here = Slot{p_Key, p_Value};
            ++m_Count;
            return;
        }
    }
}

template <typename Value>
Value ResidualCheck::ValueTable<Value>::value(Value p_Key) const
{
    if (m_Slots.empty() || !p_Key)
        return 0;
    const size_t mask = m_Slots.size() - 1;
    for (size_t slot = slotOf(p_Key);; slot = (slot + 1) & mask) {
        const Slot &here = m_Slots[slot];
        if (here.m_Key == p_Key)
            return here.m_Value;
        if (!here.m_Key)
            return 0;
    }
}

// The member templates are defined in this source file, so the two instances are made here for
// other sources to link to: 32 bits for IPv4 addresses, 64 for MACs.
template class ResidualCheck::ValueTable<quint32>;
template class ResidualCheck::ValueTable<quint64>;

int ResidualCheck::learn(const QByteArray &p_Map, int p_From)
{
    const int patterns = m_Patterns.size();
    int at = p_From;
    const char *const map = p_Map.constData();
    // The IPv4 addresses go into their table some lines later, in order, so that the slot each
    // needs is fetched while the lines between are read: a large table misses the cache.
    constexpr int kAhead = 8;
    std::pair<quint32, quint32> pending[kAhead];
    int pendingCount = 0;
    for (int end; (end = p_Map.indexOf('\n', at)) >= 0; at = end + 1) {
        const char *const tab = static_cast<const char *>(std::memchr(map + at, '\t', size_t(end - at)));
        if (!tab || tab == map + at)
            continue;
        const int standIn = int(tab - map) - at;
        // Addresses, whose stand-ins begin with a digit, are many: read in place.
        if (uint(map[at] - '0') < 10u) {
            // The first value stays 0 unless learnAddress() finds an IPv4 pair for the table. MACs
            // and IPv6 addresses it stores by itself.
            std::pair<quint32, quint32> ipv4(0, 0);
            learnAddress(map + at, standIn, tab + 1, int(map + end - tab - 1), &ipv4);
            if (ipv4.first) {
                m_LearnedIpv4.prefetch(ipv4.first);
                if (pendingCount == kAhead) {
                    m_LearnedIpv4.insert(pending[0].first, pending[0].second);
                    std::move(pending + 1, pending + kAhead, pending);
                    --pendingCount;
                }
                pending[pendingCount++] = ipv4;
            }
        } else {
            learnLine(QByteArray(map + at, standIn), QString::fromUtf8(tab + 1, int(map + end - tab - 1)));
        }
    }
    for (int k = 0; k < pendingCount; ++k)
        m_LearnedIpv4.insert(pending[k].first, pending[k].second);
    // Only patterns feed the byte finders, so a batch of plain words and addresses does not make
    // them be built again.
    if (m_Patterns.size() != patterns)
        setWideSearch(m_Wide);
    return at;
}

// An address or MAC and its stand-in, by their values. The machine's own ones are searched for as
// strings, in their encoded forms too.
void ResidualCheck::learnAddress(const char *p_StandIn, int p_StandInSize, const char *p_Original, int p_OriginalSize,
                                 std::pair<quint32, quint32> *p_pIpv4)
{
    while (p_OriginalSize > 0 && (p_Original[p_OriginalSize - 1] == ' ' || p_Original[p_OriginalSize - 1] == '\r'))
        --p_OriginalSize;
    const QByteArray original = QByteArray::fromRawData(p_Original, p_OriginalSize);
    const QByteArray standIn = QByteArray::fromRawData(p_StandIn, p_StandInSize);
    // The conditions do the counting. A fourth dot makes parts 4, fails the first test and then
    // the digit test, and so returns false, as do an empty part, a fourth digit and a number above
    // 255.
    const auto ipv4 = [](const QByteArray &p_Text, quint32 *p_pValue) {
        quint32 value = 0;
        int parts = 0;
        int digits = 0;
        uint number = 0;
        for (const char c : p_Text) {
            if (c == '.' && digits && ++parts < 4) {
                value = value << 8 | number;
                digits = 0;
                number = 0;
            } else if (uint(c - '0') < 10u && ++digits <= 3 && (number = number * 10 + uint(c - '0')) <= 255) {
                continue;
            } else {
                return false;
            }
        }
        *p_pValue = value << 8 | number;
        return parts == 3 && digits > 0;
    };
    quint32 v4 = 0;
    quint32 v4StandIn = 0;
    if (ipv4(original, &v4) && ipv4(standIn, &v4StandIn)) {
        if (!m_OwnIpv4.contains(v4))
            *p_pIpv4 = std::make_pair(v4, v4StandIn);
        return;
    }
    const qint64 mac = EncodedForms::macValue(original);
    const qint64 macStandIn = EncodedForms::macValue(standIn);
    if (mac >= 0 && macStandIn >= 0) {
        if (!m_OwnMacs.contains(quint64(mac)))
            m_LearnedMacs.insert(quint64(mac), quint64(macStandIn));
        return;
    }
    quint8 v6[16];
    if (ResidualAddresses::parseIpv6Address(original, v6)
        && !m_Known.contains(QString::fromLatin1(original).toCaseFolded()))
        m_LearnedIpv6.insert(QByteArray(reinterpret_cast<const char *>(v6), 16), QByteArray(p_StandIn, p_StandInSize));
}

// The kind of an original is told by its stand-in; the DNS debug log's spelling comes with its
// dotted one.
void ResidualCheck::learnLine(const QByteArray &p_StandIn, const QString &p_Original)
{
    const auto numbered = [&p_StandIn](const char *p_Prefix, int *p_pEnd) {
        const int size = int(qstrlen(p_Prefix));
        int end = size;
        while (end < p_StandIn.size() && uint(uchar(p_StandIn.at(end))) - '0' < 10u)
            ++end;
        *p_pEnd = end;
        return p_StandIn.startsWith(p_Prefix) && end > size;
    };
    int end = 0;
    Kind kind;
    if (numbered("host", &end))
        kind = HostName;
    else if (numbered("user", &end))
        kind = UserName;
    else if (numbered("word", &end))
        kind = CustomerWord;
    else if (p_StandIn.endsWith(StandIns::kDomain) || p_StandIn.startsWith("DC="))
        kind = DomainName;
    else if (p_StandIn == StandIns::kNetbiosDomain)
        kind = NetbiosDomain;
    else
        return;
    const QString original = p_Original.trimmed();
    // A stand-in's own words would be found inside the stand-ins.
    static const QRegularExpression kStandInWord(QStringLiteral("^(host|user|word|domain)[0-9]+$|^obfuscated$|^invalid$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    // Sends a name one of three ways: a single word into the hash tables, any other into a pattern
    // of its own, and once kLearnedStrings patterns have been made into the list of joined names.
    // The hash tables do not add to the patterns that scan() has to try.
    const auto learnOne = [this, kind](const QString &p_Text, const QByteArray &p_Given) {
        if (!ObfuscationPolicy::isLearnable(p_Text) || kStandInWord.match(p_Text).hasMatch())
            return;
        // '_' is a word unit but is excluded here, so a name that holds one is not taken for a
        // single word.
        const bool word = std::all_of(p_Text.cbegin(), p_Text.cend(), [](QChar p_C) {
            return p_C.unicode() < 0x80 ? isWordUnit(p_C.unicode()) && p_C != QLatin1Char('_') : p_C.isLetterOrNumber();
        });
        if (word && p_Text.toUtf8().size() < kLongestWord) {
            const QString folded = p_Text.toCaseFolded();
            if (m_Known.contains(folded))
                return;
            m_Known.insert(folded);
            const int index = m_Identifiers.size();
            m_Identifiers.append(Identifier{p_Text, kind, p_Given});
            const QByteArray upper = p_Text.toUpper().toUtf8();
            // Only ASCII letters are folded here, other letters stay in capitals: "Jörg" is stored
            // as "jörg" and as "jÖrg". Text in which only the ASCII letters are folded then equals
            // one of the two, in either case of the ö.
            QByteArray upperFolded = upper;
            for (char &c : upperFolded)
                c = char(lower(uchar(c)));
            const QByteArray lowerBytes = p_Text.toLower().toUtf8();
            m_WordsNarrow.insert(lowerBytes, index);
            m_WordsNarrow.insert(upperFolded, index);
            // The marks for first byte and first two bytes are kept in step with the spellings put
            // into m_WordsNarrow. A word of one byte has 0 as its second.
            m_WordFirst[uchar(lowerBytes.at(0))] = m_WordFirst[uchar(upperFolded.at(0))] = true;
            for (const QByteArray &spelling : {lowerBytes, upperFolded})
                m_WordPairs[uint(uchar(spelling.at(0))) << 8 | (spelling.size() > 1 ? uchar(spelling.at(1)) : 0u)] = true;
            m_WordsWide.insert(p_Text.toLower(), index);
            m_LongestWord = std::max(m_LongestWord, int(upper.size()));
            // Lengths are marked in UTF-8 bytes and in UTF-16 units, because the two differ beyond
            // ASCII: "Jörg" marks 5 and 4. Both are capped at kLongestWord to stay inside the
            // table.
            m_WordLengths[size_t(std::min(int(upper.size()), kLongestWord))] = true;
            m_WordLengths[size_t(std::min(p_Text.size(), kLongestWord))] = true;
            // In Windows-1252 text too, where the name has letters beyond ASCII.
            static QTextCodec *const western = QTextCodec::codecForName("windows-1252");
            // UTF-8 needs more than one byte for a letter beyond ASCII, so a difference in size
            // shows that the name has one. For a plain ASCII name the Windows-1252 bytes would be
            // the same as those stored above.
            if (western && upper.size() != p_Text.size() && western->canEncode(p_Text)) {
                const QByteArray lower8 = western->fromUnicode(p_Text.toLower());
                QByteArray upper8 = western->fromUnicode(p_Text.toUpper());
                for (char &c : upper8)
                    c = char(lower(uchar(c)));
                m_WordsNarrow.insert(lower8, index);
                m_WordsNarrow.insert(upper8, index);
                for (const QByteArray &spelling : {lower8, upper8}) {
                    m_WordFirst[uchar(spelling.at(0))] = true;
                    m_WordPairs[uint(uchar(spelling.at(0))) << 8 | (spelling.size() > 1 ? uchar(spelling.at(1)) : 0u)] = true;
                }
                m_WordLengths[size_t(std::min(int(lower8.size()), kLongestWord))] = true;
            }
            addBase64(p_Text, index);
            return;
        }
        if (m_LearnedStrings >= kLearnedStrings) {
            addJoined(p_Text, kind, p_Given);
            return;
        }
        ++m_LearnedStrings;
        const int index = addIdentifier(p_Text, kind, p_Text.size() < kShortestInWord);
        if (index >= 0)
            m_Identifiers[index].m_StandIn = p_Given;
    };
    // A host's full name is found by its short name and its domain; a domain's DC= parts by the domain.
    const bool dotted = (kind == HostName && original.contains(QLatin1Char('.'))) || p_StandIn.startsWith("DC=");
    if (!dotted)
        learnOne(original, p_StandIn);
    // A host's full name tells its short name too: "host3.obfuscated.invalid" is "host3".
    if (kind == HostName && end < p_StandIn.size() && p_StandIn.at(end) == '.' && original.contains(QLatin1Char('.')))
        learnOne(original.section(QLatin1Char('.'), 0, 0), p_StandIn.left(end));
}

// Takes names made of words with single joining characters between them and files them under their
// first word, so "srv-db.local" stands in the list for "srv". The word pass then has to compare
// the full name only where that word occurs. Returns true if the name is in the tables, also when
// it was there before.
bool ResidualCheck::addJoined(const QString &p_Text, Kind p_Kind, const QByteArray &p_StandIn)
{
    const auto joining = [](QChar p_C) {
        return p_C == QLatin1Char('.') || p_C == QLatin1Char('-') || p_C == QLatin1Char('_') || p_C == QLatin1Char('~')
               || p_C == QLatin1Char('\'') || p_C == QLatin1Char(' ');
    };
    const auto inWord = [](QChar p_C) {
        return p_C.unicode() < 0x80 ? kWordBytes[p_C.unicode()] : TextView<ushort>::isWordCode(p_C.unicode());
    };
    const int size = p_Text.size();
    if (size < 3 || !inWord(p_Text.at(0)) || !inWord(p_Text.at(size - 1)))
        return false;
    int first = -1; // where the first word ends
    for (int i = 1; i < size; ++i) {
        const QChar c = p_Text.at(i);
        if (joining(c)) {
            // Two joining characters in a row are refused, and together with the checks on both
            // ends this means that each part has at least one character. The shortest name is
            // three long, such as "a-b".
            if (joining(p_Text.at(i - 1)))
                return false;
            if (first < 0)
                first = i;
        } else if (!inWord(c)) {
            return false;
        }
    }
    const QByteArray lowerBytes = p_Text.toLower().toUtf8();
    QByteArray upperFolded = p_Text.toUpper().toUtf8();
    for (char &c : upperFolded)
        c = char(lower(uchar(c)));
    // Without a joining character the name is one word and has no place here. The size limit keeps
    // the lengths marked below within the table.
    if (first < 0 || lowerBytes.size() >= kLongestWord || upperFolded.size() >= kLongestWord)
        return false;
    const QString folded = p_Text.toCaseFolded();
    if (m_Known.contains(folded))
        return true;
    m_Known.insert(folded);
    const int index = m_Identifiers.size();
    m_Identifiers.append(Identifier{p_Text, p_Kind, p_StandIn});
    const int joined = m_Joined.size();
    m_Joined.append(Joined{{lowerBytes, upperFolded}, p_Text.toLower(), index});
    const QString head = p_Text.left(first);
    for (const QByteArray &spelling : {lowerBytes, upperFolded}) {
        const QByteArray key = spelling.left(head.toUtf8().size());
        // Several names can share a first word, so a key holds a list. Both spellings of an ASCII
        // name have the same key, and the check keeps the name from being listed twice.
        QVector<int> &list = m_JoinedNarrow[key];
        if (!list.contains(joined))
            list << joined;
        m_WordFirst[uchar(key.at(0))] = true;
        m_WordPairs[uint(uchar(key.at(0))) << 8 | (key.size() > 1 ? uchar(key.at(1)) : 0u)] = true;
        m_WordLengths[size_t(key.size())] = true;
        m_LongestWord = std::max(m_LongestWord, int(key.size()));
    }
    m_JoinedWide[head.toLower()] << joined;
    m_WordLengths[size_t(head.size())] = true;
    // Twice the length is the name's size in UTF-16 bytes. process() holds back at least that
    // much, so that a joined name is not split between two pieces.
    m_LongestJoined = std::max(m_LongestJoined, 2 * size);
    addBase64(p_Text, index);
    return true;
}

void ResidualCheck::setWideSearch(bool p_Wide)
{
    m_Wide = p_Wide;
    // The search stops where an anchor stands with the unit before or after it that a pattern has
    // there, as scan() looks for them, and at escapes.
    for (size_t layout = 0; layout < m_IsAnchor.size(); ++layout) {
        // Layout 0 is 8-bit text, 1 is UTF-16 little-endian and 2 is big-endian, numbered as in
        // addPattern() and scan(). Each finder is made afresh, so what an earlier call added is
        // gone and has to be added again below.
        m_AnchorFinder[layout] = ByteFinder(layout == 0 ? 1 : 2, m_IsAnchor[layout], p_Wide);
        if (m_IsAnchor[layout]['%']) {
            // Percent-escapes; the word pass tells where the other encoded forms stand, as '=', '&'
            // and '\\' are too common to stop at.
            m_AnchorFinder[layout].addByte('%');
        }
    }
    for (const Pattern &pattern : qAsConst(m_Patterns)) {
        ByteFinder &finder = m_AnchorFinder[pattern.m_Unit == 1 ? 0 : pattern.m_BigEndian ? 2 : 1];
        const QByteArray &text = pattern.m_Lower;
        const int at = pattern.m_Anchor;
        const int unit = pattern.m_Unit;
        // The choice of neighbour must be the same as in addPattern(): the unit before the anchor,
        // else the one after, else the anchor alone. If they differed, the finder would pass over
        // places where scan() has a pattern to try.
        if (at - unit >= 0)
            finder.addPair(uchar(text.at(at - unit)), uchar(text.at(at)), true);
        else if (at + unit < text.size())
            finder.addPair(uchar(text.at(at)), uchar(text.at(at + unit)), false);
        else
            finder.addByte(uchar(text.at(at)));
    }
}

// Adds one text with all its patterns and returns its index, or -1 if it is empty or already known
// in some letter case. The kind and the matching flags of the first call for a text stay.
int ResidualCheck::addIdentifier(const QString &p_Text, Kind p_Kind, bool p_WholeWord, bool p_Address, bool p_RunEnd)
{
    const QString text = p_Text.trimmed();
    if (text.isEmpty())
        return -1;
    const QString folded = text.toCaseFolded();
    if (m_Known.contains(folded))
        return -1;
    m_Known.insert(folded);
    const int index = m_Identifiers.size();
    m_Identifiers.append(Identifier{text, p_Kind, {}});
    // The spellings a letter case can take that ASCII folding does not reach: non-ASCII letters in
    // either case, and the Turkish dotted and dotless i.
    QStringList spellings{text.toLower(), text.toUpper()};
    if (text.contains(QLatin1Char('i'), Qt::CaseInsensitive)) {
        QString dotted = text.toUpper();
        dotted.replace(QLatin1Char('I'), QChar(0x130));
        QString dotless = text.toLower();
        dotless.replace(QLatin1Char('i'), QChar(0x131));
        spellings << dotted << dotless;
    }
    QTextCodec *const western = QTextCodec::codecForName("windows-1252");
    for (const QString &spelling : qAsConst(spellings)) {
        // Duplicates are dropped in addPattern(). For "srv7" the lower and upper spelling and the
        // Windows-1252 bytes all fold to the same, which leaves three patterns: one 8-bit and two
        // in UTF-16.
        addPattern(spelling.toUtf8(), index, 1, false, p_WholeWord, p_Address, p_RunEnd);
        if (western && western->canEncode(spelling))
            addPattern(western->fromUnicode(spelling), index, 1, false, p_WholeWord, p_Address, p_RunEnd);
        addPattern(EncodedForms::utf16(spelling, false), index, 2, false, p_WholeWord, p_Address, p_RunEnd);
        addPattern(EncodedForms::utf16(spelling, true), index, 2, true, p_WholeWord, p_Address, p_RunEnd);
    }
    if (!p_Address)
        addBase64(text, index);
    return index;
}

// In UTF-8 and UTF-16LE (PowerShell's -EncodedCommand), as written and in either case: long enough
// names only, whose fixed strings no other text spells by chance.
void ResidualCheck::addBase64(const QString &p_Text, int p_Identifier)
{
    if (p_Text.size() < kShortestInWord)
        return;
    for (const QString &spelling : {p_Text, p_Text.toLower(), p_Text.toUpper()}) {
        for (const QByteArray &bytes : {spelling.toUtf8(), EncodedForms::utf16(spelling, false)}) {
            for (const QByteArray &fixed : EncodedForms::base64Spellings(bytes)) {
                // The same characters can come from several spellings or from two names. The first
                // one to bring them keeps them.
                if (m_Base64Known.contains(fixed))
                    continue;
                m_Base64Known.insert(fixed);
                // The index is taken before the entry is appended and so must be the current size.
                // Reading a head of six characters is in range because base64Spellings() gives
                // none shorter.
                m_Base64ByHead[EncodedForms::base64Head(fixed.constData())] << m_Base64.size();
                m_Base64Pairs[uint(uchar(fixed.at(0))) << 8 | uchar(fixed.at(1))] = true;
                m_Base64.append(qMakePair(fixed, p_Identifier));
            }
        }
    }
}

// Stores one byte sequence with its flags and files it under an anchor, the byte where scan()
// stops, and that byte's neighbour. p_Unit is the width of a character in bytes, 1 or 2.
void ResidualCheck::addPattern(const QByteArray &p_Bytes, int p_Identifier, int p_Unit, bool p_BigEndian,
                               bool p_WholeWord, bool p_Address, bool p_RunEnd)
{
    QByteArray folded = p_Bytes;
    for (char &c : folded)
        c = char(lower(uchar(c)));
    // The width is part of the key, so that equal bytes are still two patterns when one is 8-bit
    // and the other UTF-16.
    const QByteArray key = char('0' + p_Unit) + folded;
    if (m_PatternKeys.contains(key))
        return;
    m_PatternKeys.insert(key);
    // The anchor is the pattern's rarest character in log text, so that the search stops seldom.
    static const char kCommonFirst[] = " e0t12a3o4i5n6s789rlcd.u:h-mpfgbywvk/_x=qjz";
    // The further back in the list, the rarer; what is not in it ranks rarest. In "srv7" the ranks
    // are 14, 18, 34 and 15, so 'v' becomes the anchor. Zero is tested first because strchr()
    // would find the string's own end.
    const auto rank = [](uint p_Byte) {
        const char *at = p_Byte && p_Byte < 0x80 ? std::strchr(kCommonFirst, int(p_Byte)) : nullptr;
        return at ? int(at - kCommonFirst) : int(sizeof kCommonFirst);
    };
    int anchorAt = p_BigEndian ? 1 : 0;
    // Steps by whole units from the byte that holds an ASCII character, the second one in
    // big-endian text. The zero bytes between ASCII characters are therefore not candidates for
    // the anchor.
    for (int k = anchorAt; k < folded.size(); k += p_Unit) {
        if (rank(uchar(folded.at(k))) > rank(uchar(folded.at(anchorAt))))
            anchorAt = k;
    }
    Pattern pattern{folded, p_Identifier, anchorAt, p_Unit, p_BigEndian, p_WholeWord, p_Address, p_RunEnd};
    const uchar anchor = uchar(folded.at(anchorAt));
    const int layout = p_Unit == 1 ? 0 : p_BigEndian ? 2 : 1;
    m_IsAnchor[size_t(layout)][anchor] = true;
    // The text is searched as it stands, not folded, so the capital letter has to be an anchor
    // too.
    if (uint(anchor) - 'a' < 26u)
        m_IsAnchor[size_t(layout)][anchor - 32] = true;
    // The neighbour is one unit away, not one byte: in UTF-16 the adjacent byte is zero for ASCII
    // text and would tell nothing. For "srv7" the pair is "rv".
    if (anchorAt - p_Unit >= 0) {
        const quint16 pair = quint16(uint(uchar(folded.at(anchorAt - p_Unit))) << 8 | anchor);
        m_PairBefore[size_t(layout)][pair] = true;
        // The list of 65536 pairs gets its size when a layout first needs it; later calls change
        // nothing. The index stored is the current size, as the pattern itself is appended at the
        // end.
        m_ByPairBefore[size_t(layout)].resize(65536);
        m_ByPairBefore[size_t(layout)][pair] << m_Patterns.size();
    } else if (anchorAt + p_Unit < folded.size()) {
        const quint16 pair = quint16(uint(anchor) << 8 | uchar(folded.at(anchorAt + p_Unit)));
        m_PairAfter[size_t(layout)][pair] = true;
        m_ByPairAfter[size_t(layout)].resize(65536);
        m_ByPairAfter[size_t(layout)][pair] << m_Patterns.size();
    } else {
        m_Unpaired[size_t(layout)][anchor] = true;
        m_ByAnchor[size_t(layout)][anchor] << m_Patterns.size();
    }
    // scan() needs this list where an escape is involved: it then tries patterns from their
    // beginning, since the anchor itself may be the encoded part. That applies to 8-bit text only.
    if (p_Unit == 1)
        m_ByFirst[uchar(folded.at(0))] << m_Patterns.size();
    m_IsAnchor[0]['%'] = true;
    m_Longest = std::max(m_Longest, int(folded.size()));
    m_Patterns.append(pattern);
}

// Where p_Pattern ends when it begins at p_At, or -1. 8-bit patterns also match where an encoded
// form spells a byte of theirs, or a character whose UTF-8 bytes (or, up to 0xFF, whose one byte)
// they hold.
int ResidualCheck::matchAt(const QByteArray &p_Text, int p_At, const Pattern &p_Pattern) const
{
    if (p_At < 0)
        return -1;
    const int size = p_Text.size();
    const int length = p_Pattern.m_Lower.size();
    int at = p_At;
    const bool encoded = p_Pattern.m_Unit == 1;
    for (int k = 0; k < length; ++k) {
        // Quoted-printable may break a line in the middle of a name, and the break is skipped. Not
        // before the first byte, or the match would begin with the break.
        if (encoded && k > 0)
            at += EncodedForms::softBreakAt(p_Text, at);
        if (at >= size)
            return -1;
        uint byte = uchar(p_Text.at(at));
        int step = 1;
        if (encoded && EncodedForms::kStarts[byte]) {
            const EncodedForms::Encoded form = EncodedForms::at(p_Text, at);
            if (form.isValid() && form.m_Character && form.m_Value >= 0x80
                && !(form.m_Value <= 0xFF && uchar(p_Pattern.m_Lower.at(k)) == uint(form.m_Value))) {
                char bytes[4];
                const int count = EncodedForms::utf8Of(uint(form.m_Value), bytes);
                if (k + count > length || std::memcmp(bytes, p_Pattern.m_Lower.constData() + k, size_t(count)) != 0)
                    return -1;
                // One less than the number of bytes, since the loop adds the last one itself.
                k += count - 1;
                at += form.m_Step;
                continue;
            }
            if (form.isValid()) {
                byte = uint(form.m_Value);
                step = form.m_Step;
            }
        }
        if (lower(byte) != uchar(p_Pattern.m_Lower.at(k)))
            return -1;
        at += step;
    }
    if (!p_Pattern.m_WholeWord)
        return at;
    if (!boundaryAt(p_Text, at, p_Pattern, true))
        return -1;
    const int unit = p_Pattern.m_Unit;
    // A bare MAC may also follow another hex digit, as at the end of a DUID, so the boundary
    // before it is waived there. In UTF-16 the other byte of that unit must be zero, otherwise it
    // is a different character that merely shares the digit's byte.
    const int before = p_At - unit;
    const bool hexBefore = p_Pattern.m_RunEnd && before >= 0
                           && hexDigit(uchar(p_Text.at(p_Pattern.m_BigEndian ? before + 1 : before))) >= 0
                           && (unit == 1 || !p_Text.at(p_Pattern.m_BigEndian ? before : before + 1));
    return hexBefore || boundaryAt(p_Text, p_At, p_Pattern, false) ? at : -1;
}

// Whether the unit before p_At (or at p_At, p_After) ends a word, for the pattern's width and order;
// for addresses, also no '.', ':' or '-' that goes on with a digit or hex digit.
bool ResidualCheck::boundaryAt(const QByteArray &p_Text, int p_At, const Pattern &p_Pattern, bool p_After) const
{
    const int unit = p_Pattern.m_Unit;
    const auto unitAt = [&](int p_Pos) -> int {
        // Beyond either end of the text there is no unit, and -1 stands for that. It counts as a
        // boundary below.
        if (p_Pos < 0 || p_Pos + unit > p_Text.size())
            return -1;
        if (unit == 1)
            return uchar(p_Text.at(p_Pos));
        const uint first = uchar(p_Text.at(p_Pos));
        const uint second = uchar(p_Text.at(p_Pos + 1));
        return int(p_Pattern.m_BigEndian ? first << 8 | second : second << 8 | first);
    };
    const int next = p_After ? p_At : p_At - unit;
    int u = unitAt(next);
    if (unit == 1 && u >= 0 && !p_Pattern.m_Address) {
        // An encoded neighbour is judged by the character it stands for: "\\u0022jsorensen",
        // "\\u670Ddb7"; a byte it spells as a byte.
        const EncodedForms::Encoded form = p_After ? EncodedForms::at(p_Text, p_At) : EncodedForms::before(p_Text, p_At);
        if (form.isValid() && (form.m_Character || form.m_Value < 0x80))
            return !isWordUnit(uint(form.m_Value));
        // An encoded byte from 0x80 up is one piece of a longer character. It is taken as part of
        // a word, so there is no boundary.
        if (form.isValid())
            return false;
    }
    // A raw byte beyond ASCII says little by itself, so the whole sequence that begins or ends
    // here decides.
    if (unit == 1 && u >= 0x80) {
        const uchar *data = reinterpret_cast<const uchar *>(p_Text.constData());
        return p_After ? nonWordSequence(data, p_At, p_Text.size()) > 0 : nonWordSequenceBefore(data, p_At) > 0;
    }
    if (u < 0)
        return true;
    // The machine's own short name is joined by '_' as by '-' to what is named after it
    // ("srv7_relay.log", "SRV7_backup"): no other word.
    if (isWordUnit(uint(u)) && !(u == '_' && m_Identifiers.at(p_Pattern.m_Identifier).m_Kind == HostName))
        return false;
    if (!p_Pattern.m_Address || (u != '.' && u != ':' && u != '-'))
        return true;
    // A separator ends an address unless a hex digit follows it: "10.1.2.3." before a space ends
    // there, while "10.1.2.3.4" goes on and is no match for 10.1.2.3.
    const int beyond = unitAt(p_After ? next + unit : next - unit);
    return beyond < 0 || hexDigit(uint(beyond)) < 0;
}

// Returns the replacement in the width and byte order of the pattern. It is looked up the first
// time an identifier is found and then kept with it, so that later finds get the same one.
QByteArray ResidualCheck::standIn(const Pattern &p_Pattern, Counts &p_Counts)
{
    const Identifier &known = m_Identifiers.at(p_Pattern.m_Identifier);
    if (!known.m_StandIn.isEmpty())
        return p_Pattern.m_Unit == 1 ? known.m_StandIn : EncodedForms::utf16(QString::fromUtf8(known.m_StandIn), p_Pattern.m_BigEndian);
    if (p_Counts.m_Frozen) {
        p_Counts.m_Missed = true;
        return QByteArray("obfuscated");
    }
    Identifier &identifier = m_Identifiers[p_Pattern.m_Identifier];
    if (identifier.m_StandIn.isEmpty()) {
        // The spelling with "0x" is asked for without its prefix, which is put back afterwards,
        // with the result in lower case.
        const bool number = identifier.m_Kind == OwnMac && identifier.m_Spelling.startsWith(QLatin1String("0x"));
        QByteArray given = !m_StandInOf ? QByteArray()
                           : number     ? "0x" + m_StandInOf(identifier.m_Spelling.mid(2)).toLower()
                                        : m_StandInOf(identifier.m_Spelling);
        if (given.isEmpty() || QString::fromUtf8(given).compare(identifier.m_Spelling, Qt::CaseInsensitive) == 0) {
            switch (identifier.m_Kind) {
            case HostName:
                given = identifier.m_Spelling.contains(QLatin1Char('.')) ? StandIns::domainHost(0) : StandIns::host(0);
                break;
            case DomainName:
                given = StandIns::kDomain;
                break;
            case NetbiosDomain:
                given = StandIns::kNetbiosDomain;
                break;
            case UserName:
                given = StandIns::user(0);
                break;
            default:
                given = "obfuscated";
                break;
            }
        }
        identifier.m_StandIn = given;
    }
    return p_Pattern.m_Unit == 1 ? identifier.m_StandIn
                                 : EncodedForms::utf16(QString::fromUtf8(identifier.m_StandIn), p_Pattern.m_BigEndian);
}

// Appends the text from p_From on to p_Out with the names replaced, and returns where it stopped.
// A match must begin before or at an anchor below p_Limit but may end after it, so the result can
// lie beyond p_Limit and the caller has to go on from there.
int ResidualCheck::scan(const QByteArray &p_Text, int p_From, int p_Limit, const Layout &p_Layout, QByteArray &p_Out,
                        Counts &p_Counts)
{
    const uchar *data = reinterpret_cast<const uchar *>(p_Text.constData());
    // Everything before this offset has been written to p_Out. No match may begin earlier, or text
    // would be written twice.
    int copied = p_From;
    int i = p_From;
    const size_t layout = p_Layout.m_Unit == 1 ? 0 : p_Layout.m_BigEndian ? 2 : 1;
    const ByteFinder &anchors = m_AnchorFinder[layout];
    const std::array<QVector<int>, 256> &byAnchor = m_ByAnchor[layout];
    const std::vector<QVector<int>> &byPairBefore = m_ByPairBefore[layout];
    const std::vector<QVector<int>> &byPairAfter = m_ByPairAfter[layout];
    const std::bitset<65536> &pairBefore = m_PairBefore[layout];
    const std::bitset<65536> &pairAfter = m_PairAfter[layout];
    const std::array<bool, 256> &unpaired = m_Unpaired[layout];
    const int size = p_Text.size();
    int escape = 0;
    const QVector<int> &escapes = p_Counts.m_Escapes;
    while (i < p_Limit) {
        const int next = anchors.find(data, i, p_Limit, size);
        // Merges two ordered sources of places to stop: what the finder reports and the escapes
        // listed in p_Counts. The nearer one is taken next.
        while (escape < escapes.size() && escapes.at(escape) < i)
            ++escape;
        i = escape < escapes.size() ? std::min(next, escapes.at(escape)) : next;
        if (i >= p_Limit)
            break;
        int end = -1;
        int start = 0;
        const Pattern *found = nullptr;
        const EncodedForms::Encoded here8 =
            p_Layout.m_Unit == 1 && EncodedForms::kStarts[data[i]] ? EncodedForms::at(p_Text, i) : EncodedForms::Encoded{};
        if (here8.isValid() || (p_Layout.m_Unit == 1 && EncodedForms::softBreakAt(p_Text, i))) {
            // An encoded character: a name that holds it may have begun up to its encoded size before.
            const int reach = std::max(here8.m_Step, 3) * m_Longest;
            // Goes from the earliest possible beginning forward. With a form of 6 bytes here and a
            // longest pattern of 20, that is up to 120 bytes back; the minimum of 3 covers "=XX"
            // and the soft break "=\r\n".
            for (int from = std::max(copied, i - reach); from <= i && !found; ++from) {
                int first = data[from];
                int other = -1; // a character's one byte, where its UTF-8 lead byte is tried first
                if (EncodedForms::kStarts[data[from]]) {
                    const EncodedForms::Encoded form = EncodedForms::at(p_Text, from);
                    if (!form.isValid())
                        continue;
                    first = form.m_Value;
                    if (form.m_Character && first >= 0x80) {
                        char bytes[4];
                        EncodedForms::utf8Of(uint(first), bytes);
                        other = first <= 0xFF ? first : -1;
                        first = uchar(bytes[0]);
                    }
                }
                for (const int byte : {first, other}) {
                    if (byte < 0 || found)
                        continue;
                    for (const int index : m_ByFirst[lower(uint(byte))]) {
                        // The match has to reach past i, so that it takes in the encoded part this
                        // stop is for. One that ends before it has nothing to do with the escape.
                        if ((end = matchAt(p_Text, from, m_Patterns.at(index))) > i) {
                            found = &m_Patterns.at(index);
                            start = from;
                            break;
                        }
                    }
                }
            }
        }
        const uint here = lower(data[i]);
        const int unit = p_Layout.m_Unit;
        const auto tryAll = [&](const QVector<int> &p_Candidates) {
            for (int k = 0; !found && k < p_Candidates.size(); ++k) {
                const Pattern &pattern = m_Patterns.at(p_Candidates.at(k));
                start = i - pattern.m_Anchor;
                // In UTF-16 a pattern can begin only where a unit does, at even or at odd offsets
                // depending on the layout. Otherwise the second half of one character and the
                // first half of the next could match.
                if (start < copied || (pattern.m_Unit == 2 && ((start & 1) != 0) != p_Layout.m_Odd))
                    continue;
                if ((end = matchAt(p_Text, start, pattern)) >= 0)
                    found = &pattern;
            }
        };
        if (!found && i >= unit) {
            const quint16 pair = quint16(lower(data[i - unit]) << 8 | here);
            if (pairBefore[pair])
                tryAll(byPairBefore[pair]);
        }
        if (!found && i + unit < size) {
            const quint16 pair = quint16(here << 8 | lower(data[i + unit]));
            if (pairAfter[pair])
                tryAll(byPairAfter[pair]);
        }
        if (!found && unpaired[here])
            tryAll(byAnchor[here]);
        if (!found) {
            ++i;
            continue;
        }
        ++p_Counts.m_Found[m_Identifiers.at(found->m_Identifier).m_Kind];
        p_Out.append(p_Text.constData() + copied, start - copied);
        p_Out.append(standIn(*found, p_Counts));
        copied = i = end;
    }
    // If the last match ended beyond p_Limit, copied is already further on and nothing is left to
    // append.
    const int stop = std::max(copied, p_Limit);
    p_Out.append(p_Text.constData() + copied, stop - copied);
    return stop;
}

void ResidualCheck::countUnknown(const QByteArray &p_Text, int p_From, int p_Limit, bool p_Wide, Counts &p_Counts) const
{
    ResidualAddresses::count(p_Text, p_From, p_Limit, p_Wide, m_IsKeptVersion, p_Counts.m_Unknown.data());
}

void ResidualCheck::freeze()
{
    // scan() walks these lists through non-const iterators, which make a QVector detach if its
    // data is shared, even if it is empty. With that done beforehand, later scans only read them.
    for (QVector<int> &patterns : m_ByFirst)
        patterns.detach();
}

void ResidualCheck::Counts::add(const Counts &p_Other)
{
    for (size_t i = 0; i < m_Found.size(); ++i)
        m_Found[i] += p_Other.m_Found[i];
    for (size_t i = 0; i < m_Unknown.size(); ++i)
        m_Unknown[i] += p_Other.m_Unknown[i];
    // Stays set once any of the added counts had it, so one miss in a block shows in the total.
    m_Missed = m_Missed || p_Other.m_Missed;
}

// Keeps the counts of an entry only if one of them is above zero. An entry with nothing found
// leaves no line in the report.
void ResidualCheck::record(const QString &p_Entry, const Counts &p_Counts)
{
    const bool any = std::any_of(p_Counts.m_Found.begin(), p_Counts.m_Found.end(), [](int p_N) { return p_N > 0; })
                     || std::any_of(p_Counts.m_Unknown.begin(), p_Counts.m_Unknown.end(), [](int p_N) { return p_N > 0; });
    if (any)
        m_Entries.append(qMakePair(p_Entry, p_Counts));
}

QByteArray ResidualCheck::check(const QByteArray &p_Data, const QString &p_Entry)
{
    Stream stream(*this, p_Entry);
    QByteArray out = stream.feed(p_Data);
    out += stream.finish();
    return out;
}

// 8-bit text with zero bytes in it may hold UTF-16 (little-endian, the Windows default) that the
// first bytes did not tell: behind a stray byte, or a UTF-16 log pasted into 8-bit text. Its
// names are looked for at both alignments; a name across the pieces of a stream is not.
QByteArray ResidualCheck::wideRuns(const QByteArray &p_Text, Counts &p_Counts)
{
    QByteArray text = p_Text;
    // The second pass works on the result of the first. What scan() did not cover, from its stop
    // to the end, is appended unchanged.
    for (const bool odd : {false, true}) {
        const Layout layout{2, false, odd};
        const int limit = replaceWords(text, 0, text.size(), layout, true, p_Counts);
        QByteArray out;
        const int stop = scan(text, 0, limit, layout, out, p_Counts);
        out.append(text.constData() + stop, text.size() - stop);
        text = out;
    }
    return text;
}

// Runs a name through the same steps as text, as UTF-16 little-endian units and in one piece. With
// nothing to search for it comes back as it is, and its addresses are not counted either.
QString ResidualCheck::checkName(const QString &p_Name)
{
    if (isEmpty())
        return p_Name;
    QByteArray units = EncodedForms::utf16(p_Name, false);
    QByteArray out;
    Counts counts;
    replaceWords(units, 0, units.size(), Layout{2, false, false}, true, counts);
    scan(units, 0, units.size(), Layout{2, false, false}, out, counts);
    // Counted after the replacement, so an address that was just replaced does not appear a second
    // time as unknown.
    countUnknown(out, 0, out.size(), true, counts);
    QString name;
    for (int i = 0; i + 1 < out.size(); i += 2)
        name += QChar(ushort(uchar(out.at(i)) | uchar(out.at(i + 1)) << 8));
    // Recorded under the changed name, so that the report does not bring the replaced part back.
    record(name, counts);
    return name;
}

QStringList ResidualCheck::lines() const
{
    // One line for each kind with a count above zero, entry by entry in the order they were
    // recorded: first what was replaced, then what was merely found.
    QStringList lines;
    for (const auto &entry : m_Entries) {
        for (int kind = 0; kind < KindCount; ++kind) {
            if (const int count = entry.second.m_Found[size_t(kind)])
                lines << QStringLiteral("The check after obfuscation replaced %1 in %2: %3")
                             .arg(QLatin1String(kKindTexts[kind]), entry.first)
                             .arg(count);
        }
        for (int kind = 0; kind < UnknownCount; ++kind) {
            if (const int count = entry.second.m_Unknown[size_t(kind)])
                lines << QStringLiteral("The check after obfuscation found %1 that are neither stand-ins nor kept in %2: %3")
                             .arg(QLatin1String(kUnknownTexts[kind]), entry.first)
                             .arg(count);
        }
    }
    return lines;
}

// Sums the replacements over all entries. Unknown addresses are left out, as they were counted and
// not changed.
int ResidualCheck::replacedCount() const
{
    int count = 0;
    for (const auto &entry : m_Entries)
        count += std::accumulate(entry.second.m_Found.begin(), entry.second.m_Found.end(), 0);
    return count;
}

// Without p_Encoding the layout stays open, and process() guesses it from the first bytes. m_Told
// keeps what was given, for finish() to return to.
ResidualCheck::Stream::Stream(ResidualCheck &p_Check, const QString &p_Entry, const TextEncoding::Guess *p_Encoding)
    : m_Check(p_Check), m_Entry(p_Entry)
{
    if (p_Encoding)
        m_Told = layoutOf(*p_Encoding);
    m_Layout = m_Told;
}

// For a stream whose counts the caller collects itself: finish() then records no entry. With
// p_Frozen, standIn() leaves the shared identifiers untouched.
void ResidualCheck::Stream::setBlock(bool p_Frozen)
{
    m_Records = false;
    m_Counts.m_Frozen = p_Frozen;
}

// The units start right after the byte order mark, so a mark of odd size puts them at odd offsets.
ResidualCheck::Layout ResidualCheck::layoutOf(const TextEncoding::Guess &p_Guess)
{
    return Layout{TextEncoding::isUtf16(p_Guess) ? 2 : 1, p_Guess.m_Kind == TextEncoding::Kind::Utf16Be,
                  (p_Guess.m_MarkSize & 1) != 0};
}

QByteArray ResidualCheck::Stream::feed(const QByteArray &p_Piece)
{
    m_Text += p_Piece;
    return process(false);
}

// Has to be called at the end, because up to then the last part of the text is held back. It also
// resets the buffers and offsets to the start of a stream, with the layout that was told; m_Counts
// is left as it is.
QByteArray ResidualCheck::Stream::finish()
{
    QByteArray out = process(true);
    if (m_Records)
        m_Check.record(m_Entry, m_Counts);
    m_Text.clear();
    m_Written.clear();
    m_CountFrom = 0;
    m_Context = 0;
    m_Offset = 0;
    m_Layout = m_Told;
    return out;
}

// What may straddle a piece's end is held back: the longest identifier, escaped, and an address.
QByteArray ResidualCheck::Stream::process(bool p_Final)
{
    // Unit 0 means that the layout is not known yet. The text is collected until there is enough
    // for a guess, or until the end, and the guess then holds for the rest of the stream.
    if (!m_Layout.m_Unit) {
        if (!p_Final && m_Text.size() < TextEncoding::kSniffSize)
            return QByteArray();
        m_Layout = layoutOf(TextEncoding::guess(m_Text));
    }
    // A pattern's byte can take up to 12 bytes when encoded. With a longest pattern of 40 bytes
    // the first term is 480 and 484 bytes are held back.
    const int hold = std::max({EncodedForms::kLongest * m_Check.m_Longest, ResidualAddresses::kLongest,
                               m_Check.m_LongestJoined}) + 4;
    int limit = p_Final ? m_Text.size() : m_Text.size() - hold;
    // While little text has come in, limit may be negative. Nothing goes out then, and the text
    // waits in m_Text for the next piece.
    if (limit <= m_Context)
        return QByteArray();
    QByteArray out;
    Layout layout = m_Layout;
    // m_Offset is the place of m_Text's first byte in the stream. If it is odd, units at even
    // offsets of the stream are at odd ones here, so the flag is turned round.
    layout.m_Odd = layout.m_Odd != ((m_Offset & 1) != 0); // as offsets in m_Text
    limit = m_Check.replaceWords(m_Text, m_Context, limit, layout, p_Final, m_Counts);
    if (limit <= m_Context)
        return QByteArray();
    const int stop = m_Check.scan(m_Text, m_Context, limit, layout, out, m_Counts);
    // Zero bytes in what was read as 8-bit text are the sign of UTF-16 in it, and only such a
    // piece gets the two further passes.
    if (layout.m_Unit == 1 && std::memchr(out.constData(), 0, size_t(out.size())))
        out = m_Check.wideRuns(out, m_Counts);
    // The addresses are counted in what goes out, behind some of what went out before; one that
    // may go on in the next piece waits for it.
    constexpr int kLookBack = 96;
    m_Written += out;
    // An address that begins in the last 128 bytes may not be complete, so the count stops before
    // them until the end. The maximum keeps it from going back behind what was counted already.
    const int countTo = p_Final ? m_Written.size() : std::max(m_CountFrom, m_Written.size() - ResidualAddresses::kLongest);
    m_Check.countUnknown(m_Written, m_CountFrom, countTo, m_Layout.m_Unit == 2, m_Counts);
    // Some counted text stays in front, because the count looks at what stands before a token: the
    // character next to it and a version word. With countTo at 500 the first 404 bytes go and
    // m_CountFrom becomes 96.
    const int keepFrom = std::max(0, countTo - kLookBack);
    m_Written.remove(0, keepFrom);
    m_CountFrom = countTo - keepFrom;
    // Keep some of what went out as look-back for the words that begin after it.
    const int keep = std::min(stop, kLookBack);
    m_Text.remove(0, stop - keep);
    // Must move by just as much as was removed, or the alignment worked out above would be wrong
    // for the next piece. m_Context then marks where the text that has not gone out begins.
    m_Offset += stop - keep;
    m_Context = keep;
    return out;
}
