#pragma once

#include "AddressText.h"
#include "KnownNames.h"
#include "ObfuscationPolicy.h"
#include "Prefilter.h"
#include "PseudonymTable.h"
#include "Recognisers.h"
#include "RegistryHex.h"

#include <QSet>
#include <QString>
#include <QTextCodec>
#include <QVarLengthArray>

#include <cstring>
#include <type_traits>

// What the text before a piece tells the version rule: whether, read backwards from its end, it
// lets a number that follows count as a version, with room for one ':' or '=' (m_SkipsNumber) or
// with that separator already behind (m_SkipsNumberAfterSeparator).
struct ScanLookback
{
    bool m_SkipsNumber = false;
    bool m_SkipsNumberAfterSeparator = false;
};

// What a scanner works with: the known names, the stand-ins, the versions to keep.
struct ScanRules
{
    KnownNames &m_Names;
    PseudonymTable &m_Table;
    const QSet<quint32> &m_KeptVersions;
};

// One pass over a text, 8-bit (Unit = uchar) or UTF-16 (Unit = ushort), with the same rules for both:
// the prefilter finds the places where a replacement can be decided, the recognisers tell what
// begins there, and the scanner asks the table for the stand-in and writes it.
template <typename Unit>
class Scanner
{
public:
    using Out = std::conditional_t<sizeof(Unit) == 1, QByteArray, QString>;

    Scanner(const ScanRules &p_Rules, const Unit *p_Text, int p_Begin, int p_End, Out &p_Out)
        : m_Rules(p_Rules), m_Names(p_Rules.m_Names), m_Table(p_Rules.m_Table), m_Begin(p_Begin), m_End(p_End),
          m_Copied(p_Begin), m_Out(p_Out), m_Prefilter(m_View, m_Names)
    {
        m_View.m_pText = p_Text;
        m_View.m_End = p_End;
        m_View.m_pClasses = m_Names.m_Classes;
        m_View.m_pNameFirstUnits = &m_Names.m_NameFirstUnits;
        m_View.m_pHighWords = m_Names.m_HighWords;
    }

    // Returns where the handled text ends; flushTo() that position to complete the output.
    int run(int p_Limit, bool p_Final, ScanLookback &p_Lookback)
    {
        using namespace CharClass;
        m_Final = p_Final;
        m_Lookback = p_Lookback;
        int i = m_Begin;
        while (i < p_Limit && m_StopAt < 0) {
            const int done = i;
            i = skip(i, p_Limit);
            if (i >= p_Limit)
                break;
            const quint16 cls = m_View.classAt(i);
            const quint16 before = m_View.classAt(i - 1);
            int next = -1;
            if (cls & kTrigger) {
                i = trigger(i);
                continue;
            }
            if (cls & kJoin) {
                const int start = runStart(done, i);
                if (i >= m_Run.m_End && !runMayMatch(start)) {
                    i = m_Run.m_End;
                    continue;
                }
                if (start < i)
                    next = atom(start);
                else if (m_View.unit(i) == ':')
                    next = colons(i);
            }
            if (next < 0 && (cls & kNameFirst) && !(before & kWord))
                next = (cls & kAlnum) ? atom(i) : names(i);
            i = next > i ? next : i + 1;
        }
        const int stop = m_StopAt >= 0 ? m_StopAt : i;
        p_Lookback.m_SkipsNumber = versionWordBefore(stop, true, false);
        p_Lookback.m_SkipsNumberAfterSeparator = versionWordBefore(stop, false, false);
        return stop;
    }

    void flushTo(int p_To)
    {
        if (p_To <= m_Copied)
            return;
        if (m_Out.isEmpty())
            m_Out.reserve(m_End - m_Begin + 64);
        if constexpr (sizeof(Unit) == 1)
            m_Out.append(reinterpret_cast<const char *>(m_View.m_pText + m_Copied), p_To - m_Copied);
        else
            m_Out.append(reinterpret_cast<const QChar *>(m_View.m_pText + m_Copied), p_To - m_Copied);
        m_Copied = p_To;
    }

    bool replacedAny() const { return m_Replaced; }

private:
    int skip(int p_From, int p_Limit) const { return m_Prefilter.skip(p_From, p_Limit); }
    int runStart(int p_Done, int p_At) const { return m_Prefilter.runStart(p_Done, p_At); }
    bool runMayMatch(int p_Start) { return m_Prefilter.runMayMatch(p_Start, m_Run); }

    QByteArray ascii(int p_From, int p_To) const
    {
        QByteArray bytes(p_To - p_From, Qt::Uninitialized);
        for (int i = p_From; i < p_To; ++i)
            bytes[i - p_From] = char(m_View.m_pText[i]);
        return bytes;
    }

    void replace(int p_From, int p_To, const char *p_StandIn, int p_Size)
    {
        flushTo(p_From);
        if constexpr (sizeof(Unit) == 1)
            m_Out.append(p_StandIn, p_Size);
        else
            m_Out.append(QLatin1String(p_StandIn, p_Size));
        m_Copied = p_To;
        m_Replaced = true;
    }

    // A run of letters and digits from p_Start; returns where scanning goes on.
    int atom(int p_Start)
    {
        using namespace CharClass;
        int end = p_Start;
        quint16 flags = 0;
        for (quint16 cls; (cls = m_View.classAt(end)) & kAlnum; ++end)
            flags |= cls;
        const int next = m_View.unit(end);
        const quint16 before = m_View.classAt(p_Start - 1);
        const bool wordBefore = before & kWord;
        int done;
        // Most runs are words followed by a blank or punctuation: only a name may begin there.
        if (next != '.' && next != ':' && next != '-') {
            if (!wordBefore && (m_View.classAt(p_Start) & kNameFirst) && (done = names(p_Start)) >= 0)
                return done;
            return end;
        }

        if (!wordBefore && (next == '.' || next == '-') && !m_Names.m_Domains.isEmpty()
            && (p_Start >= m_Run.m_End || m_Run.m_Domain)
            && (done = apply(Recognise::domainHost(m_View, p_Start, m_Names.m_Domains))) > 0)
            return done;

        // An IPv4 address begins with the last digits of a run, not after a digit or '.'.
        int digits = end;
        if (next == '.' && (flags & kDigit)) {
            while (digits > p_Start && (m_View.classAt(digits - 1) & kDigit))
                --digits;
            if (digits == p_Start && m_View.unit(p_Start - 1) != '.'
                && (done = apply(Recognise::ipv4(m_View, p_Start))) > 0)
                return done;
        }
        // MAC and IPv6 addresses begin with a group of hex digits that touches no letter or digit.
        if (!(before & kAlnum) && !(flags & kNotHex)) {
            if (next != '.' && end - p_Start == 2 && (done = macInRun(p_Start, next)) > 0)
                return done;
            if (next != '.' && end - p_Start == 2 && m_View.unit(p_Start + 5) == next
                && m_View.unit(p_Start + 14) == next && (done = apply(Recognise::mac(m_View, p_Start, next))) > 0)
                return done;
            if (next == ':' && end - p_Start <= 4 && (done = apply(Recognise::ipv6(m_View, p_Start))) > 0)
                return done;
        }
        if (!wordBefore && (m_View.classAt(p_Start) & kNameFirst) && (done = names(p_Start)) >= 0)
            return done;
        if (digits > p_Start && digits < end && (done = apply(Recognise::ipv4(m_View, digits))) > 0)
            return done;
        if (next == '-' && (flags & kLetter) && (done = apply(Recognise::dashedIpv4(m_View, p_Start, end))) > 0)
            return done;
        return end;
    }

    // "::" outside a run: an IPv6 address such as "::1" or "::ffff:192.0.2.1" may begin here.
    int colons(int p_At)
    {
        if (m_View.unit(p_At + 1) != ':' || (m_View.classAt(p_At - 1) & CharClass::kAlnum)
            || m_View.unit(p_At - 1) == ':')
            return -1;
        return apply(Recognise::ipv6(m_View, p_At));
    }

    bool versionWordBefore(int p_Pos, bool p_SeparatorAllowed, bool p_Attachable = true) const
    {
        const auto atBegin = [this](bool p_Allowed) {
            return p_Allowed ? m_Lookback.m_SkipsNumber : m_Lookback.m_SkipsNumberAfterSeparator;
        };
        return Recognise::versionWordBefore(m_View, p_Pos, m_Begin, p_SeparatorAllowed, atBegin,
                                            &ObfuscationPolicy::isVersionWord, p_Attachable);
    }

    // Replaces what a recogniser found; returns where scanning goes on, or -1 when nothing was found.
    int apply(const Token &p_Token)
    {
        switch (p_Token.m_Kind) {
        case Token::None:
            return -1;
        case Token::Ipv4:
        case Token::DashedIpv4:
            return applyIpv4(p_Token);
        case Token::Mac:
            return applyMac(p_Token);
        case Token::Ipv6:
            return applyIpv6(p_Token);
        case Token::DomainHost:
            return applyDomainHost(p_Token);
        case Token::ShortHost:
            return applyShortHost(p_Token);
        case Token::User:
            return applyUser(p_Token);
        case Token::MacInRun:
            return -1;
        }
        return -1;
    }

    int applyIpv4(const Token &p_Token)
    {
        const quint32 address = quint32(p_Token.m_Value);
        if (ObfuscationPolicy::keepsIpv4(address))
            return p_Token.m_End;
        if (p_Token.m_Kind == Token::Ipv4 && keptAsVersion(p_Token))
            return p_Token.m_End;
        int net;
        quint32 standIn;
        char text[32];
        int size;
        const char separator = p_Token.m_Kind == Token::DashedIpv4 ? '-' : '.';
        if (m_Table.ipv4StandIn(address, &standIn, &net))
            size = AddressText::writeIpv4(text, standIn, separator);
        else
            size = m_Table.ipv4Fallback(net, address, text);
        if (p_Token.m_Kind == Token::Ipv4 && p_Token.m_Plain)
            m_Table.listIpv4(net, address, text, size);
        else
            m_Table.listSpelling(ascii(p_Token.m_From, p_Token.m_To), text, size);
        replace(p_Token.m_From, p_Token.m_To, text, size);
        return p_Token.m_End;
    }

    bool keptAsVersion(const Token &p_Token) const
    {
        return m_Rules.m_KeptVersions.contains(quint32(p_Token.m_Value)) || versionWordBefore(p_Token.m_From, true);
    }

    int applyMac(const Token &p_Token)
    {
        if (ObfuscationPolicy::keepsMac(p_Token.m_Value))
            return p_Token.m_End;
        char text[17];
        const int size =
            AddressText::writeMac(text, m_Table.macStandIn(p_Token.m_Value), p_Token.m_Separator, p_Token.m_Upper);
        m_Table.listSpelling(ascii(p_Token.m_From, p_Token.m_To), text, size);
        replace(p_Token.m_From, p_Token.m_To, text, size);
        return p_Token.m_End;
    }

    int applyIpv6(const Token &p_Token)
    {
        quint8 standIn[16];
        bool dottedTail = false;
        if (!m_Table.ipv6StandIn(p_Token.m_Bytes, standIn, &dottedTail))
            return p_Token.m_End;
        char text[64];
        const int size = AddressText::writeIpv6(text, standIn, dottedTail);
        m_Table.listSpelling(ascii(p_Token.m_From, p_Token.m_To), text, size);
        replace(p_Token.m_From, p_Token.m_To, text, size);
        return p_Token.m_End;
    }

    int applyDomainHost(const Token &p_Token)
    {
        const int start = p_Token.m_From;
        const int dot = p_Token.m_Dot;
        QVarLengthArray<char, 128> lower(dot - start);
        for (int i = start; i < dot; ++i)
            lower[i - start] = char(CharClass::asciiLower(m_View.m_pText[i]));
        const QByteArray prefix = QByteArray::fromRawData(lower.constData(), lower.size());
        const QByteArray &domain = m_Names.m_Domains.at(p_Token.m_Domain);
        if (domain != m_Names.m_Domain) {
            // A known domain is no host of its parent: "corp.example" under "example".
            const QByteArray full = prefix + '.' + domain;
            if (m_Names.m_Domains.contains(full))
                return -1;
        }
        int index;
        if (domain == m_Names.m_Domain)
            index = m_Names.m_OwnHosts.contains(prefix) ? 0 : m_Table.domainHost(prefix);
        else
            index = m_Table.domainHost(prefix + '.' + domain);
        QVector<QByteArray> &seenSpellings = m_Table.domainHostSeen(index);
        const QByteArray &standIn = m_Table.domainHostStandIn(index);
        if (!seen(seenSpellings, start, p_Token.m_To)) {
            seenSpellings.append(ascii(start, p_Token.m_To));
            m_Table.addMapLine(standIn.constData(), standIn.size(), seenSpellings.last());
        }
        replace(start, p_Token.m_To, standIn.constData(), standIn.size());
        return p_Token.m_End;
    }

    // '\\', '@' or '=' at p_At: names found by their shape. Returns where scanning goes on.
    int trigger(int p_At)
    {
        const int u = m_View.unit(p_At);
        int done = -1;
        if (u == '=' && RegistryHex::startsAt(m_View, p_At))
            return registryHex(p_At);
        // The shapes reach to the end of their line at most: until it is in, a streamed text waits
        // here (before the name, for "name@").
        if (u == '=' && Recognise::spellsAt(m_View, p_At - 2, "dc") && p_At - 2 >= m_Copied
            && !(m_View.classAt(p_At - 3) & CharClass::kWord) && (done = names(p_At - 2)) >= 0)
            return done > p_At ? done : p_At + 1; // the DC= parts of a known domain
        if (u == '=' && !Recognise::spellsAt(m_View, p_At - 2, "cn"))
            return p_At + 1;
        if (!m_Final && !lineInBuffer(p_At)) {
            int from = p_At;
            while (u == '@' && from > m_Begin && p_At - from < 128
                   && ((m_View.classAt(from - 1) & (CharClass::kAlnum | CharClass::kLabel)) || m_View.unit(from - 1) == '.'))
                --from;
            if (from < m_Copied)
                return p_At + 1;
            return stopAt(from);
        }
        if (u == '\\') {
            // "\\\\host" after a blank, a quote or '=' is a UNC path; after a word, an escaped backslash.
            const bool pair = m_View.unit(p_At - 1) == '\\';
            if (pair && !(m_View.classAt(p_At - 2) & CharClass::kWord))
                done = apply(Recognise::uncHost(m_View, p_At + 1));
            else if (m_View.unit(p_At + 1) != '\\')
                done = apply(Recognise::afterBackslash(m_View, p_At + 1, pair ? 2 : 1, m_Names.m_DomainLabels));
        } else if (u == '@') {
            if (!m_Names.m_Domains.isEmpty())
                done = apply(Recognise::atDomain(m_View, p_At, m_Names.m_Domains));
        } else {
            done = apply(Recognise::commonName(m_View, p_At, m_Names.m_DomainDn));
        }
        return done > p_At ? done : p_At + 1;
    }

    // A hex(2) or hex(7) value of a registry export at the '=' at p_At: its strings are scanned
    // like any text and written back as reg.exe writes them. Returns where scanning goes on.
    int registryHex(int p_At)
    {
        const int from = p_At + RegistryHex::kPrefixSize;
        QByteArray bytes;
        bool crLf = false;
        const int end = RegistryHex::read(m_View, from, bytes, &crLf);
        if (end == RegistryHex::kTextEnds && !m_Final && p_At >= m_Copied)
            return stopAt(p_At); // the value's last line is still to come
        if (end < 0 || bytes.isEmpty())
            return from;
        QByteArray obfuscated;
        if (RegistryHex::isUtf16(bytes)) {
            QVector<ushort> units(bytes.size() / 2);
            for (int i = 0; i < units.size(); ++i)
                units[i] = ushort(uchar(bytes.at(2 * i)) | uchar(bytes.at(2 * i + 1)) << 8);
            QString out;
            if (!scanNested(units.constData(), units.size(), out))
                return end;
            obfuscated.resize(out.size() * 2);
            for (int i = 0; i < out.size(); ++i) {
                obfuscated[2 * i] = char(out.at(i).unicode() & 0xFF);
                obfuscated[2 * i + 1] = char(out.at(i).unicode() >> 8);
            }
        } else if (!scanNested(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), obfuscated)) {
            return end;
        }
        flushTo(from);
        const QByteArray text = RegistryHex::write(obfuscated, column(from), crLf);
        replace(from, end, text.constData(), text.size());
        return end;
    }

    // Scans p_Text whole with the same rules; false when nothing in it was replaced.
    template <typename Inner, typename InnerOut>
    bool scanNested(const Inner *p_Text, int p_Size, InnerOut &p_Out)
    {
        Scanner<Inner> inner(m_Rules, p_Text, 0, p_Size, p_Out);
        ScanLookback lookback;
        const int stop = inner.run(p_Size, true, lookback);
        if (!inner.replacedAny())
            return false;
        inner.flushTo(stop);
        return true;
    }

    // The column of p_At in its line as written, where flushTo(p_At) was called.
    int column(int p_At) const
    {
        int newline;
        if constexpr (sizeof(Unit) == 1)
            newline = m_Out.lastIndexOf('\n');
        else
            newline = m_Out.lastIndexOf(QLatin1Char('\n'));
        if (newline >= 0)
            return m_Out.size() - newline - 1;
        int start = p_At;
        while (start > 0 && m_View.unit(start - 1) != '\n')
            --start;
        return p_At - start;
    }

    // Whether the line from p_At ends within the text, or enough of it is there for every shape.
    bool lineInBuffer(int p_At) const
    {
        constexpr int kReach = 1500;
        for (int i = p_At; i < m_End && i - p_At < kReach; ++i) {
            if (m_View.m_pText[i] < 0x20)
                return true;
        }
        return m_End - p_At >= kReach;
    }

    // The machine's own MACs, and the MAC of a DHCPv6 DUID (DUID-LLT, DUID-LL over Ethernet), inside a
    // longer run of hex pairs: "00-01-00-01-2A-BC-DE-F0-00-15-5D-01-02-03".
    int macInRun(int p_Start, int p_Separator)
    {
        // Seven groups at least: "08:00:01" goes by at a glance.
        if (m_View.unit(p_Start + 17) != p_Separator || m_View.unit(p_Start + 5) != p_Separator
            || (m_View.unit(p_Start - 1) == p_Separator && Recognise::continuesHexRun(m_View, p_Start - 1)))
            return -1;
        quint8 bytes[64];
        int end;
        const int count = Recognise::pairRun(m_View, p_Start, p_Separator, bytes, 64, &end);
        if (count == 0 || count > 64)
            return -1;
        const auto valueAt = [&](int p_At) {
            quint64 value = 0;
            for (int k = 0; k < 6; ++k)
                value = value << 8 | bytes[p_At + k];
            return value;
        };
        bool any = false;
        int at = 0;
        while (at + 6 <= count) {
            const quint64 value = valueAt(at);
            const bool duid = (count == 14 && at == 8 && bytes[0] == 0 && bytes[1] == 1 && bytes[2] == 0 && bytes[3] == 1)
                              || (count == 10 && at == 4 && bytes[0] == 0 && bytes[1] == 3 && bytes[2] == 0 && bytes[3] == 1);
            if ((duid || m_Names.m_Macs.contains(value)) && !ObfuscationPolicy::keepsMac(value)) {
                writeMacAt(p_Start + 3 * at, m_Table.macStandIn(value), p_Separator);
                any = true;
                at += 6;
                continue;
            }
            // An EUI-64 id of an own MAC: the MAC split by ff-fe, its universal/local bit flipped.
            if (at + 8 <= count && bytes[at + 3] == 0xFF && bytes[at + 4] == 0xFE) {
                const quint64 mac = quint64(bytes[at] ^ 0x02) << 40 | quint64(bytes[at + 1]) << 32
                                    | quint64(bytes[at + 2]) << 24 | quint64(bytes[at + 5]) << 16
                                    | quint64(bytes[at + 6]) << 8 | bytes[at + 7];
                if (m_Names.m_Macs.contains(mac)) {
                    const quint64 standIn = m_Table.macStandIn(mac);
                    writeMacAt(p_Start + 3 * at, (standIn >> 24 ^ 0x020000) << 16 | 0xFFFE, p_Separator, 5);
                    writeMacAt(p_Start + 3 * (at + 5), standIn & 0xFFFFFF, p_Separator, 3);
                    any = true;
                    at += 8;
                    continue;
                }
            }
            ++at;
        }
        return any ? end : -1;
    }

    // Writes p_Groups hex pairs of p_Value over those from p_At, keeping their separators and case.
    void writeMacAt(int p_At, quint64 p_Value, int p_Separator, int p_Groups = 6)
    {
        bool upper = false;
        for (int i = p_At; i < p_At + 3 * p_Groups - 1; ++i)
            upper = upper || (m_View.unit(i) >= 'A' && m_View.unit(i) <= 'F');
        // The groups are written as the first ones of a MAC, and only they are used.
        char text[17];
        AddressText::writeMac(text, p_Value << (8 * (6 - p_Groups)), char(p_Separator), upper);
        const int size = 3 * p_Groups - 1;
        m_Table.listSpelling(ascii(p_At, p_At + size), text, size);
        replace(p_At, p_At + size, text, size);
    }

    int applyShortHost(const Token &p_Token)
    {
        if (p_Token.m_From < m_Copied)
            return p_Token.m_End;
        int done;
        if ((m_View.classAt(p_Token.m_From) & CharClass::kNameFirst) && (done = names(p_Token.m_From)) >= 0)
            return done; // a known name, in whichever code page it is spelled
        const QString name = text(p_Token.m_From, p_Token.m_To);
        if (ObfuscationPolicy::isStopWord(name) || ObfuscationPolicy::isDirectoryWord(name))
            return p_Token.m_End;
        const QByteArray lower = name.toLower().toUtf8();
        const QByteArray standIn = m_Names.m_OwnHosts.contains(lower) ? StandIns::host(0)
                                                                      : m_Table.hostShortStandIn(m_Table.domainHost(lower));
        m_Table.listOnce(standIn, name.toUtf8());
        replace(p_Token.m_From, p_Token.m_To, standIn.constData(), standIn.size());
        return p_Token.m_End;
    }

    int applyUser(const Token &p_Token)
    {
        if (p_Token.m_From < m_Copied)
            return p_Token.m_End;
        int done;
        if ((m_View.classAt(p_Token.m_From) & CharClass::kNameFirst) && (done = names(p_Token.m_From)) >= 0)
            return done; // a known name, in whichever code page it is spelled
        const QString name = text(p_Token.m_From, p_Token.m_To);
        if (ObfuscationPolicy::isStopWord(name))
            return p_Token.m_End;
        const QString folded = KnownNames::fold(name);
        const QByteArray standIn = folded == m_Names.m_UserName ? StandIns::user(0) : m_Table.userStandIn(folded);
        m_Table.listOnce(standIn, name.toUtf8());
        replace(p_Token.m_From, p_Token.m_To, standIn.constData(), standIn.size());
        return p_Token.m_End;
    }

    // The text from p_From to p_To; 8-bit text read as UTF-8 where it is valid, else as Latin-1.
    QString text(int p_From, int p_To) const
    {
        if constexpr (sizeof(Unit) == 1) {
            const QByteArray bytes(reinterpret_cast<const char *>(m_View.m_pText + p_From), p_To - p_From);
            QTextCodec::ConverterState state;
            const QString utf8 = QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
            return state.invalidChars ? QString::fromLatin1(bytes) : utf8;
        } else {
            return QString(reinterpret_cast<const QChar *>(m_View.m_pText + p_From), p_To - p_From);
        }
    }

    bool seen(const QVector<QByteArray> &p_Seen, int p_From, int p_To) const
    {
        for (const QByteArray &spelling : p_Seen) {
            if (spelling.size() != p_To - p_From)
                continue;
            int i = 0;
            while (i < spelling.size() && uchar(spelling.at(i)) == m_View.m_pText[p_From + i])
                ++i;
            if (i == spelling.size())
                return true;
        }
        return false;
    }

    bool seen(const QVector<QString> &p_Seen, int p_From, int p_To) const
    {
        for (const QString &spelling : p_Seen) {
            if (spelling.size() == p_To - p_From
                && std::memcmp(spelling.utf16(), m_View.m_pText + p_From, sizeof(Unit) * size_t(p_To - p_From)) == 0)
                return true;
        }
        return false;
    }

    enum { kNoMatch = -1, kNeedMore = -2 };

    // Whether a known name in one of its forms begins at p_Start and ends as a whole word.
    template <typename Form>
    int nameAt(int p_Start, const Form &p_Form) const
    {
        const int size = p_Form.m_Lower.size();
        for (int k = 0; k < size; ++k) {
            const int at = p_Start + k;
            if (at >= m_End)
                return m_Final ? kNoMatch : kNeedMore;
            const uint u = m_View.m_pText[at];
            if constexpr (sizeof(Unit) == 1) {
                if (CharClass::asciiLower(u) != uchar(p_Form.m_Lower.at(k)) && u != uchar(p_Form.m_Upper.at(k)))
                    return kNoMatch;
            } else {
                if (KnownNames::fold(u) != p_Form.m_Lower.at(k).unicode())
                    return kNoMatch;
            }
        }
        const int end = p_Start + size;
        if (!m_Final
            && (end >= m_End
                || (sizeof(Unit) == 2 && QChar::isHighSurrogate(uint(m_View.m_pText[end])) && end + 1 >= m_End)))
            return kNeedMore;
        return (m_View.classAt(end) & CharClass::kWord) ? int(kNoMatch) : end;
    }

    // The known names, as whole words; the longest first.
    int names(int p_Start)
    {
        if constexpr (sizeof(Unit) == 1) {
            quint32 head = 0;
            for (int k = 0; k < 3 && p_Start + k < m_End; ++k)
                head |= quint32(m_View.m_pText[p_Start + k] | 0x20) << (8 * k);
            for (const int index : m_Names.m_FormsByFirst[m_View.m_pText[p_Start]]) {
                KnownNames::ByteForm &form = m_Names.m_ByteForms[index];
                if (form.m_HeadExact && (head & form.m_HeadMask) != form.m_Head && p_Start + 3 <= m_End)
                    continue;
                const int end = nameAt(p_Start, form);
                if (end == kNoMatch)
                    continue;
                if (end == kNeedMore)
                    return stopAt(p_Start);
                if (!seen(form.m_Seen, p_Start, end)) {
                    const QByteArray raw(reinterpret_cast<const char *>(m_View.m_pText + p_Start), end - p_Start);
                    form.m_Seen.append(raw);
                    m_Table.listNamed(form.m_Name,
                                      form.m_pCodec ? form.m_pCodec->toUnicode(raw) : QString::fromLatin1(raw));
                }
                const QByteArray &standIn = m_Table.namedStandIn(form.m_Name);
                replace(p_Start, end, standIn.constData(), standIn.size());
                return end;
            }
        } else {
            for (KnownNames::UnitForm &form : m_Names.m_UnitForms) {
                const int end = nameAt(p_Start, form);
                if (end == kNoMatch)
                    continue;
                if (end == kNeedMore)
                    return stopAt(p_Start);
                if (!seen(form.m_Seen, p_Start, end)) {
                    form.m_Seen.append(
                        QString(reinterpret_cast<const QChar *>(m_View.m_pText + p_Start), end - p_Start));
                    m_Table.listNamed(form.m_Name, form.m_Seen.last());
                }
                const QByteArray &standIn = m_Table.namedStandIn(form.m_Name);
                replace(p_Start, end, standIn.constData(), standIn.size());
                return end;
            }
        }
        return kNoMatch;
    }

    int stopAt(int p_Pos)
    {
        m_StopAt = p_Pos;
        return p_Pos;
    }

    const ScanRules &m_Rules;
    KnownNames &m_Names;
    PseudonymTable &m_Table;
    TextView<Unit> m_View;
    const int m_Begin;
    const int m_End;
    int m_Copied;
    Out &m_Out;
    bool m_Final = true;
    bool m_Replaced = false;
    int m_StopAt = -1;
    PrefilterRun m_Run; // the last run the prefilter looked at
    ScanLookback m_Lookback;
    PlainPrefilter<Unit> m_Prefilter;
};
