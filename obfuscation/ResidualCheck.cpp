#include "ResidualCheck.h"

#include "ObfuscationPolicy.h"
#include "Obfuscator.h"
#include "ResidualAddresses.h"
#include "StandIns.h"
#include "TextEncoding.h"

#include <QTextCodec>

#include <algorithm>
#include <cstring>

namespace
{
// Folds ASCII capitals only. The subtraction is unsigned, so a byte below 'A' wraps to a huge
// value and fails the test: 'K' (75) gives 10 and becomes 107, while '0' (48) stays as it is.
inline uint lower(uint p_Byte)
{
    return p_Byte - 'A' < 26u ? p_Byte + 32 : p_Byte;
}

inline int hexDigit(uint p_Byte)
{
    if (p_Byte - '0' < 10u)
        return int(p_Byte - '0');
    const uint l = lower(p_Byte);
    // Folding first lets one range test serve both cases: 'F' becomes 'f', 5 past 'a', which gives
    // 15.
    return l - 'a' < 6u ? int(l - 'a' + 10) : -1;
}

// The byte "%XX" at p_At stands for, or -1.
inline int escapedByte(const QByteArray &p_Text, int p_At)
{
    // Both digits must lie within the text, so a '%' among the last two bytes is no escape.
    if (p_At + 2 >= p_Text.size() || p_Text.at(p_At) != '%')
        return -1;
    const int high = hexDigit(uchar(p_Text.at(p_At + 1)));
    const int low = hexDigit(uchar(p_Text.at(p_At + 2)));
    // The first digit is the high half: "%4a" gives 4 << 4 | 10 = 74, the letter 'J'.
    return high < 0 || low < 0 ? -1 : high << 4 | low;
}

// Everything from 0x80 up counts as part of a word, so the bytes of a non-ASCII letter next to a
// name keep it from being a whole word, in any 8-bit encoding.
bool isWordUnit(uint p_Unit)
{
    return p_Unit >= 0x80 || p_Unit == '_' || (p_Unit - '0' < 10u) || (lower(p_Unit) - 'a' < 26u);
}

// Splits each unit by value rather than by memory layout, so the result does not depend on the
// machine's own byte order. No byte order mark is written.
QByteArray utf16(const QString &p_Text, bool p_BigEndian)
{
    QByteArray bytes;
    for (const QChar c : p_Text) {
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        bytes += p_BigEndian ? high : low;
        bytes += p_BigEndian ? low : high;
    }
    return bytes;
}

// lines() indexes this by Kind, so the texts must stay in the order of that enum.
const char *const kKindTexts[] = {"host names", "DNS domain names", "NetBIOS domain names", "user names",
                                  "own addresses", "own MAC addresses", "customer words"};
const char *const kUnknownTexts[] = {"IPv4 addresses", "IPv6 addresses", "MAC addresses"};
} // namespace

ResidualCheck::ResidualCheck(const ObfuscationNames &p_Names, StandInOf p_StandInOf, IsKeptVersion p_IsKeptVersion)
    : m_StandInOf(std::move(p_StandInOf)), m_IsKeptVersion(std::move(p_IsKeptVersion))
{
    // Short or common names are matched as whole words only, since they would otherwise turn up
    // inside ordinary words. Longer ones are also replaced in the middle of a word.
    const auto shortOrCommon = [](const QString &p_Text) {
        return p_Text.size() < kShortestInWord || ObfuscationPolicy::isStopWord(p_Text);
    };
    // The order of these groups matters: addIdentifier() ignores a spelling it already has, so a
    // name that is both a host and a user is counted as a host name.
    for (const QString &name : p_Names.m_HostNames)
        addIdentifier(name, HostName, shortOrCommon(name));
    QStringList domains = p_Names.m_ExtraDomains;
    if (!p_Names.m_DnsDomain.trimmed().isEmpty()) {
        // The machine's domain and its parents down to two labels.
        QStringList labels = p_Names.m_DnsDomain.trimmed().split(QLatin1Char('.'), Qt::SkipEmptyParts);
        // The domain is added before its labels are counted, so a single-label domain still gets
        // in once. "a.corp.example.com" adds itself, "corp.example.com" and "example.com".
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
    for (const QString &address : p_Names.m_Addresses)
        addIdentifier(address, OwnAddress, true, true);
    for (const quint64 mac : p_Names.m_Macs) {
        if (ObfuscationPolicy::keepsMac(mac & 0xFFFFFFFFFFFFull))
            continue;
        // Padding to 12 digits keeps leading zeros, which the slicing below relies on:
        // 0x155D010203 becomes "00155d010203", then "00-15-5d-01-02-03", the same with colons, and
        // "0015.5d01.0203".
        const QString hex = QStringLiteral("%1").arg(mac & 0xFFFFFFFFFFFFull, 12, 16, QLatin1Char('0'));
        QStringList pairs;
        for (int i = 0; i < 12; i += 2)
            pairs << hex.mid(i, 2);
        for (const QString &spelling : {pairs.join(QLatin1Char('-')), pairs.join(QLatin1Char(':')), hex,
                                         hex.mid(0, 4) + '.' + hex.mid(4, 4) + '.' + hex.mid(8, 4)})
            addIdentifier(spelling, OwnMac, true, true);
    }
    for (const QString &word : p_Names.m_Words)
        addIdentifier(word, CustomerWord, shortOrCommon(word.trimmed()));
    // Must come after the last addIdentifier(), because the finders are built from the patterns
    // and anchor tables as they stand now.
    setWideSearch(true);
}

void ResidualCheck::setWideSearch(bool p_Wide)
{
    // The search stops where an anchor stands with the unit before or after it that a pattern has
    // there, as scan() looks for them, and at escapes.
    for (size_t layout = 0; layout < m_IsAnchor.size(); ++layout) {
        m_AnchorFinder[layout] = ByteFinder(layout == 0 ? 1 : 2, m_IsAnchor[layout], p_Wide);
        // An escape can stand for any byte of a name, so it has no fixed neighbour to pair with
        // and must stop the search by itself.
        if (m_IsAnchor[layout]['%'])
            m_AnchorFinder[layout].addByte('%');
    }
    for (const Pattern &pattern : qAsConst(m_Patterns)) {
        // Index 0 is 8-bit text, 1 little-endian and 2 big-endian UTF-16; addPattern() and scan()
        // use the same numbering.
        ByteFinder &finder = m_AnchorFinder[pattern.m_Unit == 1 ? 0 : pattern.m_BigEndian ? 2 : 1];
        const QByteArray &text = pattern.m_Lower;
        const int at = pattern.m_Anchor;
        const int unit = pattern.m_Unit;
        // The neighbour is chosen as in addPattern(): the unit before the anchor if there is one,
        // else the one after, else none. If the two differed, the finder could pass over places
        // that scan() would accept.
        if (at - unit >= 0)
            finder.addPair(uchar(text.at(at - unit)), uchar(text.at(at)), true);
        else if (at + unit < text.size())
            finder.addPair(uchar(text.at(at)), uchar(text.at(at + unit)), false);
        else
            finder.addByte(uchar(text.at(at)));
    }
}

void ResidualCheck::addIdentifier(const QString &p_Text, Kind p_Kind, bool p_WholeWord, bool p_Address)
{
    const QString text = p_Text.trimmed();
    if (text.isEmpty())
        return;
    // The first entry for a spelling wins, whatever its letter case, and with it the kind and the
    // boundary rules. Patterns refer to identifiers by index, so entries must not be removed or
    // reordered.
    for (const Identifier &known : qAsConst(m_Identifiers)) {
        if (known.m_Spelling.compare(text, Qt::CaseInsensitive) == 0)
            return;
    }
    const int index = m_Identifiers.size();
    m_Identifiers.append(Identifier{text, p_Kind, {}});
    // The spellings a letter case can take that ASCII folding does not reach: non-ASCII letters in
    // either case, and the Turkish dotted and dotless i.
    QStringList spellings{text.toLower(), text.toUpper()};
    // "Martin" thus adds "MARTİN" and "martın" to its plain lower and upper case forms.
    if (text.contains(QLatin1Char('i'), Qt::CaseInsensitive)) {
        QString dotted = text.toUpper();
        dotted.replace(QLatin1Char('I'), QChar(0x130));
        QString dotless = text.toLower();
        dotless.replace(QLatin1Char('i'), QChar(0x131));
        spellings << dotted << dotless;
    }
    QTextCodec *const western = QTextCodec::codecForName("windows-1252");
    // Many of these spellings give equal bytes, for instance the two cases of an ASCII name or its
    // UTF-8 and windows-1252 forms; addPattern() drops the repeats. The canEncode() test keeps out
    // spellings the code page lacks, which would otherwise become patterns with substitute
    // characters.
    for (const QString &spelling : qAsConst(spellings)) {
        addPattern(spelling.toUtf8(), index, 1, false, p_WholeWord, p_Address);
        if (western && western->canEncode(spelling))
            addPattern(western->fromUnicode(spelling), index, 1, false, p_WholeWord, p_Address);
        addPattern(utf16(spelling, false), index, 2, false, p_WholeWord, p_Address);
        addPattern(utf16(spelling, true), index, 2, true, p_WholeWord, p_Address);
    }
}

void ResidualCheck::addPattern(const QByteArray &p_Bytes, int p_Identifier, int p_Unit, bool p_BigEndian,
                               bool p_WholeWord, bool p_Address)
{
    // Folds byte by byte, in UTF-16 too. matchAt() and scan() fold the text in the same way, so
    // both sides stay comparable.
    QByteArray folded = p_Bytes;
    for (char &c : folded)
        c = char(lower(uchar(c)));
    for (const Pattern &pattern : qAsConst(m_Patterns)) {
        if (pattern.m_Lower == folded && pattern.m_Unit == p_Unit)
            return;
    }
    // The anchor is the pattern's rarest character in log text, so that the search stops seldom.
    static const char kCommonFirst[] = " e0t12a3o4i5n6s789rlcd.u:h-mpfgbywvk/_x=qjz";
    // A higher rank means a rarer byte. Those not in the list, such as non-ASCII bytes, get the
    // highest rank and are preferred as anchors.
    const auto rank = [](uint p_Byte) {
        const char *at = p_Byte && p_Byte < 0x80 ? std::strchr(kCommonFirst, int(p_Byte)) : nullptr;
        return at ? int(at - kCommonFirst) : int(sizeof kCommonFirst);
    };
    // Starts at the low byte of the first unit and steps by whole units, so the zero high bytes of
    // Latin text never become anchors. For "server" the 'v' wins: offset 3 in 8-bit text, 6 in
    // little-endian and 7 in big-endian UTF-16. A tie keeps the earlier position.
    int anchorAt = p_BigEndian ? 1 : 0;
    for (int k = anchorAt; k < folded.size(); k += p_Unit) {
        if (rank(uchar(folded.at(k))) > rank(uchar(folded.at(anchorAt))))
            anchorAt = k;
    }
    Pattern pattern{folded, p_Identifier, anchorAt, p_Unit, p_BigEndian, p_WholeWord, p_Address};
    const uchar anchor = uchar(folded.at(anchorAt));
    const int layout = p_Unit == 1 ? 0 : p_BigEndian ? 2 : 1;
    // The current size is the index this pattern gets when it is appended at the end, so nothing
    // may be appended in between.
    m_ByAnchor[size_t(layout)][anchor] << m_Patterns.size();
    m_IsAnchor[size_t(layout)][anchor] = true;
    // The finder looks at unfolded text and must stop at the capital as well; the other tables are
    // keyed by folded bytes only.
    if (uint(anchor) - 'a' < 26u)
        m_IsAnchor[size_t(layout)][anchor - 32] = true;
    // The key holds the earlier byte in its high half and the later one in its low half. For
    // "server" in 8-bit text that is 'r' then 'v', 0x7276.
    if (anchorAt - p_Unit >= 0)
        m_PairBefore[size_t(layout)][uint(uchar(folded.at(anchorAt - p_Unit))) << 8 | anchor] = true;
    else if (anchorAt + p_Unit < folded.size())
        m_PairAfter[size_t(layout)][uint(anchor) << 8 | uchar(folded.at(anchorAt + p_Unit))] = true;
    else
        m_Unpaired[size_t(layout)][anchor] = true;
    // Only escapes need a lookup by first byte, and they are decoded in 8-bit text alone.
    if (p_Unit == 1)
        m_ByFirst[uchar(folded.at(0))] << m_Patterns.size();
    m_IsAnchor[0]['%'] = true;
    m_Longest = std::max(m_Longest, int(folded.size()));
    m_Patterns.append(pattern);
}

// Where p_Pattern ends when it begins at p_At, or -1. 8-bit patterns also match where "%XX" spells
// a byte of theirs.
int ResidualCheck::matchAt(const QByteArray &p_Text, int p_At, const Pattern &p_Pattern) const
{
    if (p_At < 0)
        return -1;
    const int size = p_Text.size();
    int at = p_At;
    for (int k = 0; k < p_Pattern.m_Lower.size(); ++k) {
        if (at >= size)
            return -1;
        uint byte = uchar(p_Text.at(at));
        int step = 1;
        // A '%' without two hex digits is compared as a plain character. With an escape the match
        // covers more text than the pattern has bytes: "m%61rtin" matches "martin" and ends 8
        // bytes after its start.
        if (byte == '%' && p_Pattern.m_Unit == 1) {
            const int decoded = escapedByte(p_Text, at);
            if (decoded >= 0) {
                byte = uint(decoded);
                step = 3;
            }
        }
        if (lower(byte) != uchar(p_Pattern.m_Lower.at(k)))
            return -1;
        at += step;
    }
    if (!p_Pattern.m_WholeWord)
        return at;
    // The second test uses the end found in the text, not the pattern's length, since escapes may
    // have stretched the match.
    return boundaryAt(p_Text, p_At, p_Pattern, false) && boundaryAt(p_Text, at, p_Pattern, true) ? at : -1;
}

// Whether the unit before p_At (or at p_At, p_After) ends a word, for the pattern's width and order;
// for addresses, also no '.', ':' or '-' that goes on with a digit or hex digit.
bool ResidualCheck::boundaryAt(const QByteArray &p_Text, int p_At, const Pattern &p_Pattern, bool p_After) const
{
    const int unit = p_Pattern.m_Unit;
    const auto unitAt = [&](int p_Pos) -> int {
        // Yields -1 outside the text, which the caller takes for a word boundary. Stream therefore
        // keeps bytes on both sides of what it scans, so that the end of a piece is not mistaken
        // for the end of the text.
        if (p_Pos < 0 || p_Pos + unit > p_Text.size())
            return -1;
        if (unit == 1)
            return uchar(p_Text.at(p_Pos));
        const uint first = uchar(p_Text.at(p_Pos));
        const uint second = uchar(p_Text.at(p_Pos + 1));
        return int(p_Pattern.m_BigEndian ? first << 8 | second : second << 8 | first);
    };
    const int next = p_After ? p_At : p_At - unit;
    const int u = unitAt(next);
    if (u < 0)
        return true;
    if (isWordUnit(uint(u)))
        return false;
    if (!p_Pattern.m_Address || (u != '.' && u != ':' && u != '-'))
        return true;
    // Looks one unit past the separator: "10.0.0.1." at the end of a sentence is still a whole
    // address, while in "10.0.0.1.5" the digit after the dot rules it out.
    const int beyond = unitAt(p_After ? next + unit : next - unit);
    return beyond < 0 || hexDigit(uint(beyond)) < 0;
}

QByteArray ResidualCheck::standIn(const Pattern &p_Pattern)
{
    Identifier &identifier = m_Identifiers[p_Pattern.m_Identifier];
    if (identifier.m_StandIn.isEmpty()) {
        QByteArray given = m_StandInOf ? m_StandInOf(identifier.m_Spelling) : QByteArray();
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
                                 : utf16(QString::fromUtf8(identifier.m_StandIn), p_Pattern.m_BigEndian);
}

// Looks for anchors from p_From up to p_Limit, but a match may run past the limit. The return
// value is where the handled text really ends, and the caller must go on from there. Bytes before
// p_From are not written again; they serve only the boundary and pair tests.
int ResidualCheck::scan(const QByteArray &p_Text, int p_From, int p_Limit, const Layout &p_Layout, QByteArray &p_Out,
                        Counts &p_Counts)
{
    const uchar *data = reinterpret_cast<const uchar *>(p_Text.constData());
    int copied = p_From;
    int i = p_From;
    const size_t layout = p_Layout.m_Unit == 1 ? 0 : p_Layout.m_BigEndian ? 2 : 1;
    const ByteFinder &anchors = m_AnchorFinder[layout];
    const std::array<QVector<int>, 256> &byAnchor = m_ByAnchor[layout];
    const std::bitset<65536> &pairBefore = m_PairBefore[layout];
    const std::bitset<65536> &pairAfter = m_PairAfter[layout];
    const std::array<bool, 256> &unpaired = m_Unpaired[layout];
    const int size = p_Text.size();
    while (i < p_Limit) {
        i = anchors.find(data, i, p_Limit, size);
        if (i >= p_Limit)
            break;
        int end = -1;
        int start = 0;
        const Pattern *found = nullptr;
        if (data[i] == '%' && p_Layout.m_Unit == 1 && escapedByte(p_Text, i) >= 0) {
            // An escape: a name that holds it may have begun up to its escaped size before.
            for (int from = std::max(copied, i - 3 * m_Longest); from <= i && !found; ++from) {
                // Every possible start is tried, the earliest first, because the anchor search
                // sees raw bytes and would miss a name whose anchor is itself escaped.
                const int first = data[from] == '%' ? escapedByte(p_Text, from) : int(data[from]);
                if (first < 0)
                    continue;
                for (const int index : m_ByFirst[lower(uint(first))]) {
                    // The match must reach past the '%'; one that ends before it does not contain
                    // this escape.
                    if ((end = matchAt(p_Text, from, m_Patterns.at(index))) > i) {
                        found = &m_Patterns.at(index);
                        start = from;
                        break;
                    }
                }
            }
        }
        const uint here = lower(data[i]);
        const int unit = p_Layout.m_Unit;
        // A cheap test that drops most stops before any pattern is compared: the neighbouring unit
        // must be one that some pattern has beside this anchor.
        const bool paired = unpaired[here]
                            || (i >= unit && pairBefore[lower(data[i - unit]) << 8 | here])
                            || (i + unit < size && pairAfter[here << 8 | lower(data[i + unit])]);
        const QVector<int> &candidates = byAnchor[here];
        for (int k = 0; paired && !found && k < candidates.size(); ++k) {
            const Pattern &pattern = m_Patterns.at(candidates.at(k));
            start = i - pattern.m_Anchor;
            // A match may not reach back into text already written or replaced. UTF-16 patterns
            // must also start on a unit boundary; otherwise the low byte of one character and the
            // high byte of the next could pass for a character.
            if (start < copied || (pattern.m_Unit == 2 && ((start & 1) != 0) != p_Layout.m_Odd))
                continue;
            if ((end = matchAt(p_Text, start, pattern)) >= 0)
                found = &pattern;
        }
        if (!found) {
            ++i;
            continue;
        }
        p_Out.append(p_Text.constData() + copied, start - copied);
        p_Out.append(standIn(*found));
        ++p_Counts.m_Found[m_Identifiers.at(found->m_Identifier).m_Kind];
        copied = i = end;
    }
    // A match that crossed the limit has already moved copied beyond it; then nothing is left to
    // copy.
    const int stop = std::max(copied, p_Limit);
    p_Out.append(p_Text.constData() + copied, stop - copied);
    return stop;
}

void ResidualCheck::countUnknown(const QByteArray &p_Text, int p_From, int p_Limit, bool p_Wide, Counts &p_Counts) const
{
    ResidualAddresses::count(p_Text, p_From, p_Limit, p_Wide, m_IsKeptVersion, p_Counts.m_Unknown.data());
}

void ResidualCheck::record(const QString &p_Entry, const Counts &p_Counts)
{
    // Entries without a finding are not kept, so they add nothing to lines().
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

QString ResidualCheck::checkName(const QString &p_Name)
{
    if (isEmpty())
        return p_Name;
    const QByteArray units = utf16(p_Name, false);
    QByteArray out;
    Counts counts;
    // The units were written little-endian from offset 0, hence this layout. As UTF-16, the name
    // is also not searched for "%XX" escapes.
    scan(units, 0, units.size(), Layout{2, false, false}, out, counts);
    countUnknown(out, 0, out.size(), true, counts);
    QString name;
    for (int i = 0; i + 1 < out.size(); i += 2)
        name += QChar(ushort(uchar(out.at(i)) | uchar(out.at(i + 1)) << 8));
    // Recorded under the name after replacement, so the report does not repeat what was just taken
    // out.
    record(name, counts);
    return name;
}

QStringList ResidualCheck::lines() const
{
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

ResidualCheck::Stream::Stream(ResidualCheck &p_Check, const QString &p_Entry, const TextEncoding::Guess *p_Encoding)
    : m_Check(p_Check), m_Entry(p_Entry)
{
    if (p_Encoding)
        m_Told = layoutOf(*p_Encoding);
    m_Layout = m_Told;
}

ResidualCheck::Layout ResidualCheck::layoutOf(const TextEncoding::Guess &p_Guess)
{
    // The units begin right after the byte order mark, so a mark of odd size puts them at odd
    // offsets.
    return Layout{TextEncoding::isUtf16(p_Guess) ? 2 : 1, p_Guess.m_Kind == TextEncoding::Kind::Utf16Be,
                  (p_Guess.m_MarkSize & 1) != 0};
}

QByteArray ResidualCheck::Stream::feed(const QByteArray &p_Piece)
{
    m_Text += p_Piece;
    return process(false);
}

QByteArray ResidualCheck::Stream::finish()
{
    // The last part must be processed before record(), as it still adds to the counts.
    QByteArray out = process(true);
    m_Check.record(m_Entry, m_Counts);
    m_Text.clear();
    m_Written.clear();
    m_CountFrom = 0;
    m_Context = 0;
    m_Offset = 0;
    // Goes back to what the constructor was told, dropping a layout guessed from this text.
    m_Layout = m_Told;
    return out;
}

// What may straddle a piece's end is held back: the longest identifier, escaped, and an address.
QByteArray ResidualCheck::Stream::process(bool p_Final)
{
    // A unit of 0 means the layout is not known yet. Guessing waits for enough bytes, unless the
    // text ends sooner.
    if (!m_Layout.m_Unit) {
        if (!p_Final && m_Text.size() < TextEncoding::kSniffSize)
            return QByteArray();
        m_Layout = layoutOf(TextEncoding::guess(m_Text));
    }
    // Each byte may be spelled as three, and the 4 extra bytes are the two UTF-16 units
    // boundaryAt() may read after a match. With a longest pattern of 24 bytes and a smaller
    // address limit, 76 bytes are held back.
    const int hold = std::max(3 * m_Check.m_Longest, ResidualAddresses::kLongest) + 4;
    const int limit = p_Final ? m_Text.size() : m_Text.size() - hold;
    if (limit <= m_Context)
        return QByteArray();
    QByteArray out;
    Layout layout = m_Layout;
    // With 101 bytes already removed, offset 1 here is offset 102 of the stream, so even positions
    // there are odd ones here.
    layout.m_Odd = layout.m_Odd != ((m_Offset & 1) != 0); // as offsets in m_Text
    const int stop = m_Check.scan(m_Text, m_Context, limit, layout, out, m_Counts);
    // The addresses are counted in what goes out, behind some of what went out before; one that
    // may go on in the next piece waits for it.
    constexpr int kLookBack = 96;
    m_Written += out;
    const int countTo = p_Final ? m_Written.size() : std::max(m_CountFrom, m_Written.size() - ResidualAddresses::kLongest);
    m_Check.countUnknown(m_Written, m_CountFrom, countTo, m_Layout.m_Unit == 2, m_Counts);
    // Drops what has been counted except the look-back: if countTo is 900, the first 804 bytes go
    // and counting resumes at 96.
    const int keepFrom = std::max(0, countTo - kLookBack);
    m_Written.remove(0, keepFrom);
    m_CountFrom = countTo - keepFrom;
    // Keep some of what went out as look-back for the words that begin after it.
    const int keep = std::min(stop, kLookBack);
    // With stop at 924, 828 bytes go, 96 stay as context and m_Offset grows by 828. The three
    // values must change together, or unit parity and the next starting point would be wrong.
    m_Text.remove(0, stop - keep);
    m_Offset += stop - keep;
    m_Context = keep;
    return out;
}
