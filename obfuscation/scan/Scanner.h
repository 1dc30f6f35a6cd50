#pragma once

#include "AccountRecognisers.h"
#include "AddressForms.h"
#include "AddressText.h"
#include "KnownNames.h"
#include "ObfuscationPolicy.h"
#include "Prefilter.h"
#include "PseudonymTable.h"
#include "NameRecognisers.h"
#include "Recognisers.h"
#include "RegistryHex.h"
#include "ShapeTable.h"

#include <QSet>
#include <QtEndian>
#include <QString>
#include <QTextCodec>
#include <QUrl>
#include <QVarLengthArray>

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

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
    StageOne::Kind m_StageOne = StageOne::best();
    Shape::Probe *m_pProbe = nullptr; // tests only: which rows replaced what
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
          m_Copied(p_Begin), m_Out(p_Out), m_Prefilter(m_View, m_Names, p_Rules.m_StageOne)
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
        m_Prefilter.mark(m_Begin, p_Limit);
        int i = m_Begin;
        while (i < p_Limit && m_StopAt < 0) {
            const int done = i;
            i = skip(i, p_Limit);
            if (i >= p_Limit)
                break;
            int next = -1;
            const quint16 cls = m_View.classAt(i);
            const quint16 before = m_View.classAt(i - 1);
            if (cls & (kTrigger | kRareTrigger)) {
                i = trigger(i);
                continue;
            }
            if (cls & kJoin) {
                if (m_View.unit(i) == ':' && (next = colonField(i)) >= 0) {
                    i = next > i ? next : i + 1;
                    continue;
                }
                const int start = runStart(done, i);
                if (i >= m_Run.m_End && !runMayMatch(start)) {
                    i = m_Run.m_End;
                    // "Proxy-Authorization:" is a run of its own up to its ':'.
                    if (m_View.unit(i - 1) == ':' && (next = colonField(i - 1)) >= 0)
                        i = std::max(next, i);
                    continue;
                }
                if (start < i)
                    next = atom(start);
                else if (m_View.unit(i) == ':')
                    next = tryRows<Shape::At::Colons>(Candidate{i});
            }
            if (next < 0 && (cls & kNameFirst) && !(before & kWord))
                next = (cls & kAlnum) ? atom(i) : tryRows<Shape::At::NameStart>(Candidate{i});
            i = next > i ? next : i + 1;
        }
        int stop = m_StopAt >= 0 ? m_StopAt : i;
        if (!m_Final && m_StopAt < 0)
            stop = paddedNameBefore(stop);
        p_Lookback.m_SkipsNumber = versionWordBefore(stop, true, false);
        p_Lookback.m_SkipsNumberAfterSeparator = versionWordBefore(stop, false, false);
        return stop;
    }

    void flushTo(int p_To)
    {
        if (p_To <= m_Copied)
            return;
        write(p_To, nullptr, 0);
    }

    bool replacedAny() const { return m_Replaced; }

    // Tests only: row p_Row of the shape table alone at p_At, with its wait, as in a whole text.
    // Returns where scanning would go on, or a negative value where the row did not decide.
    int tryRowAlone(int p_Row, int p_At)
    {
        m_Final = true;
        return tryRowAlone(p_Row, p_At, std::make_index_sequence<Shape::kRowCount>());
    }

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

    // The text up to p_Upto, then p_Size bytes of p_StandIn: one growth of the output for both, as
    // it happens for every token.
    void write(int p_Upto, const char *p_StandIn, int p_Size)
    {
        const int copied = std::max(0, p_Upto - m_Copied);
        // Stand-ins are mostly longer than what they replace: room for that, or the whole output
        // is copied once more when it outgrows its first size.
        if (m_Out.isEmpty())
            m_Out.reserve(m_End - m_Begin + (m_End - m_Begin) / 8 + 64);
        const int old = m_Out.size();
        m_Out.resize(old + copied + p_Size);
        auto *out = reinterpret_cast<Unit *>(m_Out.data()) + old;
        if (copied > 0)
            std::memcpy(out, m_View.m_pText + m_Copied, size_t(copied) * sizeof(Unit));
        out += copied;
        if constexpr (sizeof(Unit) == 1) {
            if (p_Size > 0)
                std::memcpy(out, p_StandIn, size_t(p_Size));
        } else {
            for (int i = 0; i < p_Size; ++i)
                out[i] = Unit(uchar(p_StandIn[i]));
        }
        m_Copied += copied;
    }

    void replace(int p_From, int p_To, const char *p_StandIn, int p_Size)
    {
        write(p_From, p_StandIn, p_Size);
        m_Copied = p_To;
        m_Replaced = true;
        ++m_Replacements;
        if (m_Rules.m_pProbe && m_Rules.m_pProbe->m_From < 0) {
            m_Rules.m_pProbe->m_From = p_From;
            m_Rules.m_pProbe->m_To = p_To;
        }
    }

    // A candidate of the shape table: where it is, and for a run of letters and digits its end, the
    // classes in it, the unit after it, the class before it and where its last digits begin.
    struct Candidate
    {
        int m_At = 0;
        int m_End = 0;
        quint16 m_Flags = 0;
        int m_Next = -1;
        quint16 m_Before = 0;
        int m_Digits = 0;
    };

    enum { kReady = -1, kUnready = -2 };

    // Whether a streamed text waits here for the rest of the line, as row p_Id says: kReady where the
    // line is in (or the text is whole), else where the scan stops (kUnready where it cannot, the
    // candidate being written already).
    int waitFor(Shape::Id p_Id, int p_At)
    {
        if (m_Final || lineInBuffer(p_At))
            return kReady;
        return waitStop(p_Id, p_At);
    }

    int waitStop(Shape::Id p_Id, int p_At)
    {
        switch (Shape::row(p_Id).m_From) {
        case Shape::From::Nowhere:
            return kReady;
        case Shape::From::Candidate:
            return stopAt(p_At);
        case Shape::From::CandidateUnlessCopied:
            return p_At >= m_Copied ? stopAt(p_At) : int(kUnready);
        case Shape::From::CandidateOrCopied:
            return stopAt(qMax(p_At, m_Copied));
        case Shape::From::FieldName:
            return stopAt(p_At - 2);
        case Shape::From::LocalPart:
            return stopAt(qMax(Recognise::atDomainStart(m_View, p_At), m_Copied));
        case Shape::From::LabelsBefore: {
            // A name replaced already (in a local part, say) is written: the wait begins after it.
            int from = p_At;
            while (from > 0 && p_At - from < 64 && (m_View.classAt(from - 1) & CharClass::kLabel))
                --from;
            return stopAt(qMax(from, m_Copied));
        }
        }
        return kReady;
    }

    // Tries row kId at p_C: the wait the table gives it before the row (once per candidate), then its
    // function. Returns where scanning goes on, or a negative value where the next row is to try.
    // The probe counts what a row replaced: a row that decides, what was replaced since the
    // candidate's rows began (p_Replacements), or since the last row that goes on after replacing.
    template <Shape::Id kId>
    Q_ALWAYS_INLINE int attempt(const Candidate &p_C, bool &p_Ready, int &p_Replacements)
    {
        if constexpr (Shape::row(kId).m_Wait == Shape::Wait::Before) {
            if (!p_Ready) {
                if (!m_Final && !lineInBuffer(p_C.m_At))
                    return waitStop(kId, p_C.m_At);
                p_Ready = true;
            }
        }
        const int done = tryRow<kId>(p_C);
        if ((Shape::row(kId).m_GoesOn || done >= 0) && m_Replacements != p_Replacements) {
            if (m_Rules.m_pProbe)
                ++m_Rules.m_pProbe->m_Hits[int(kId)];
            p_Replacements = m_Replacements;
        }
        return done;
    }

    template <size_t... K>
    int tryRowAlone(int p_Row, int p_At, std::index_sequence<K...>)
    {
        int done = -1;
        static_cast<void>(((p_Row == int(K) && (done = alone<Shape::Id(K)>(p_At), true)) || ...));
        return done;
    }

    template <Shape::Id kId>
    int alone(int p_At)
    {
        constexpr Shape::At kAt = Shape::row(kId).m_At;
        Candidate candidate{p_At};
        if constexpr (kAt == Shape::At::Run)
            candidate = runAt(p_At);
        else if constexpr (kAt == Shape::At::FieldColon)
            candidate = fieldAt(p_At);
        bool ready = false;
        int replacements = m_Replacements;
        return attempt<kId>(candidate, ready, replacements);
    }

    // The rows of a candidate in the table's order, until one decides; -1 where none does.
    template <Shape::At kAt, int kChar, size_t... K>
    Q_ALWAYS_INLINE int tryRows(const Candidate &p_C, std::index_sequence<K...>)
    {
        using Of = Shape::RowsOf<kAt, kChar>;
        bool ready = false;
        int replacements = m_Replacements;
        int done = -1;
        static_cast<void>((((done = attempt<Of::kRows.m_Ids[K]>(p_C, ready, replacements)) < 0) && ...));
        static_cast<void>(ready);
        static_cast<void>(replacements);
        return done;
    }

    template <Shape::At kAt, int kChar = -1>
    Q_ALWAYS_INLINE int tryRows(const Candidate &p_C)
    {
        return tryRows<kAt, kChar>(p_C, std::make_index_sequence<Shape::RowsOf<kAt, kChar>::kRows.m_Count>());
    }

    // A trigger character at p_At: its rows. Returns where scanning goes on.
    int trigger(int p_At)
    {
        return triggerRows(m_View.unit(p_At), p_At, std::make_index_sequence<Shape::kTriggerChars.m_Count>());
    }

    template <size_t... C>
    Q_ALWAYS_INLINE int triggerRows(int p_Unit, int p_At, std::index_sequence<C...>)
    {
        int done = -1;
        const Candidate candidate{p_At};
        static_cast<void>(((p_Unit == Shape::kTriggerChars.m_Chars[C]
                            && (done = tryRows<Shape::kTriggerChars.m_At[C], Shape::kTriggerChars.m_Chars[C]>(candidate),
                                true))
                           || ...));
        return done >= 0 ? done : p_At + 1;
    }

    // Row kId's function at p_C. Returns where scanning goes on, or a negative value for the next row.
    template <Shape::Id kId>
    Q_ALWAYS_INLINE int tryRow(const Candidate &p_C)
    {
        const int p = p_C.m_At;
        using Id = Shape::Id;
        switch (kId) {
        case Id::EscapedSeparator: return escapedSeparatorRow(p);
        case Id::EscapedAtSign: return escapedAtSign(p);
        case Id::EscapedWord: return escapedWord(p);
        case Id::SlashHost: return slashHost(p);
        case Id::SpnHost: return spnHost(p);
        case Id::ProfileFolderSlash: return profileFolderSlash(p);
        case Id::RegistryHex: return RegistryHex::startsAt(m_View, p) ? registryHex(p) : -1;
        case Id::DomainDn: return domainDn(p);
        case Id::SecretField: return secretField(p);
        case Id::CommonName: return commonName(p);
        case Id::EventData: return eventData(p);
        case Id::AccountList: return accountList(p);
        case Id::JsonEscape: return jsonEscapeRow(p);
        case Id::UncHost: return uncHost(p);
        case Id::ProfileFolder: return profileFolder(p);
        case Id::PrefixedUncHost: return prefixedUncHost(p);
        case Id::DomainAccount: return domainAccount(p);
        case Id::InstanceHost: return instanceHost(p);
        case Id::UrlUser: return urlUser(p);
        case Id::UrlPassword: return urlPassword(p);
        case Id::UrlHost: return urlHost(p);
        case Id::AtDomain: return atDomain(p);
        case Id::NetbiosName: return netbiosName(p);
        case Id::UnderscoredIpv4: return underscoredIpv4(p);
        case Id::UnderscoredName: return underscoredName(p);
        case Id::ComputerAccount: return computerAccount(p);
        case Id::XmlEscapedSeparator: return xmlEscapedSeparator(p);
        case Id::LengthPrefixedName: return lengthPrefixedName(p);
        case Id::OwnAddressDword: return ownAddressDwordRow(p_C);
        case Id::Authorization: return authorization(p_C);
        case Id::ColonAccountField: return colonAccountField(p_C);
        case Id::BareDuid: return bareDuidRow(p_C);
        case Id::Word: return word(p_C);
        case Id::DomainHost: return domainHost(p_C);
        case Id::Ipv4: return ipv4(p_C);
        case Id::Ip6Arpa: return ip6Arpa(p_C);
        case Id::DottedMac: return dottedMac(p_C);
        case Id::MacInRun: return macInRunRow(p_C);
        case Id::Mac: return mac(p_C);
        case Id::Ipv6: return ipv6(p_C);
        case Id::InterfaceId: return interfaceId(p_C);
        case Id::Ipv6Literal: return ipv6Literal(p_C);
        case Id::JoinedName: return joinedName(p_C);
        case Id::Ipv4InRun: return ipv4InRun(p_C);
        case Id::DashedIpv4: return dashedIpv4(p_C);
        case Id::Ipv6AfterColons: return colons(p);
        case Id::NameStart: return names(p);
        }
        return -1;
    }

    // A run of letters and digits from p_Start; returns where scanning goes on. The first stage lets
    // the scanner pass runs of digits and joins with few parts and words no name begins with
    // (StageOne::quietRuns(), quietWords()): a shape found here in such text must be told there.
    int atom(int p_Start)
    {
        const Candidate run = runAt(p_Start);
        const int done = tryRows<Shape::At::Run>(run);
        return done >= 0 ? done : run.m_End;
    }

    Candidate runAt(int p_Start) const
    {
        using namespace CharClass;
        Candidate run;
        run.m_At = p_Start;
        int end = p_Start;
        quint16 flags = 0;
        for (quint16 cls; (cls = m_View.classAt(end)) & kAlnum; ++end)
            flags |= cls;
        run.m_End = end;
        run.m_Flags = flags;
        run.m_Next = m_View.unit(end);
        run.m_Before = escapedBefore(p_Start) ? quint16(0) : m_View.classAt(p_Start - 1);
        // An IPv4 address begins with the last digits of a run, not after a digit or '.'.
        int digits = end;
        if (run.m_Next == '.' && (flags & kDigit)) {
            while (digits > p_Start && (m_View.classAt(digits - 1) & kDigit))
                --digits;
        }
        run.m_Digits = digits;
        return run;
    }

    // The rows of a run. Each returns where scanning goes on, or -1.
    Q_ALWAYS_INLINE int bareDuidRow(const Candidate &p_Run)
    {
        using namespace CharClass;
        const int next = p_Run.m_Next;
        int done;
        if (!(p_Run.m_Before & kAlnum) && !(p_Run.m_Flags & kNotHex) && next != ':' && next != '-'
            && !(next == '.' && (m_View.classAt(p_Run.m_End + 1) & kAlnum))
            && (done = bareDuid(p_Run.m_At, p_Run.m_End)) > 0)
            return done;
        return -1;
    }

    // Most runs are words followed by a blank or punctuation: only a name may begin there.
    Q_ALWAYS_INLINE int word(const Candidate &p_Run)
    {
        const int next = p_Run.m_Next;
        if (next == '.' || next == ':' || next == '-')
            return -1;
        int done;
        if (!(p_Run.m_Before & CharClass::kWord) && (m_View.classAt(p_Run.m_At) & CharClass::kNameFirst)
            && (done = names(p_Run.m_At)) >= 0)
            return done;
        return p_Run.m_End;
    }

    Q_ALWAYS_INLINE int domainHost(const Candidate &p_Run)
    {
        const int next = p_Run.m_Next;
        int done;
        if (!(p_Run.m_Before & CharClass::kWord) && (next == '.' || next == '-') && !m_Names.m_Domains.isEmpty()
            && (p_Run.m_At >= m_Run.m_End || m_Run.m_Domain)
            && (done = apply(Recognise::domainHost(m_View, p_Run.m_At, m_Names.m_Domains))) > 0)
            return done;
        return -1;
    }

    Q_ALWAYS_INLINE int ipv4(const Candidate &p_Run)
    {
        const int start = p_Run.m_At;
        if (p_Run.m_Next != '.' || !(p_Run.m_Flags & CharClass::kDigit) || p_Run.m_Digits != start)
            return -1;
        // After a word and a dot, as in "relay.10.1.2.3.log" and "host.10.1.2.3"; not inside a
        // longer dotted number.
        const bool afterWord = m_View.unit(start - 1) == '.' && (m_View.classAt(start - 2) & CharClass::kLetter);
        // A DHCP audit log's line goes on to its host and MAC: a streamed text waits for them.
        int done;
        if (m_View.unit(start - 1) == ',' && (done = waitFor(Shape::Id::Ipv4, start)) >= 0)
            return done;
        if ((m_View.unit(start - 1) != '.' || afterWord) && (done = apply(Recognise::ipv4(m_View, start))) > 0)
            return leaseAfter(start, done);
        return -1;
    }

    // "2.0.0.0.…d.f.ip6.arpa", "3c52.82aa.bbcc": an IPv6 address in reverse DNS, a MAC in dotted groups.
    Q_ALWAYS_INLINE bool dottedHexRun(const Candidate &p_Run, int p_Size) const
    {
        return p_Run.m_Next == '.' && !(p_Run.m_Before & CharClass::kAlnum) && m_View.unit(p_Run.m_At - 1) != '.'
               && !(p_Run.m_Flags & CharClass::kNotHex) && p_Run.m_End - p_Run.m_At == p_Size;
    }

    Q_ALWAYS_INLINE int ip6Arpa(const Candidate &p_Run)
    {
        int done;
        if (dottedHexRun(p_Run, 1) && (done = apply(Recognise::ip6ArpaName(m_View, p_Run.m_At))) > 0)
            return done;
        return -1;
    }

    Q_ALWAYS_INLINE int dottedMac(const Candidate &p_Run)
    {
        int done;
        if (dottedHexRun(p_Run, 4) && (done = apply(Recognise::dottedMac(m_View, p_Run.m_At))) > 0)
            return done;
        return -1;
    }

    // MAC and IPv6 addresses begin with a group of hex digits that touches no letter or digit.
    Q_ALWAYS_INLINE static bool hexGroup(const Candidate &p_Run)
    {
        return !(p_Run.m_Before & CharClass::kAlnum) && !(p_Run.m_Flags & CharClass::kNotHex);
    }

    Q_ALWAYS_INLINE int macInRunRow(const Candidate &p_Run)
    {
        int done;
        if (hexGroup(p_Run) && p_Run.m_Next != '.' && p_Run.m_End - p_Run.m_At == 2
            && (done = macInRun(p_Run.m_At, p_Run.m_Next)) > 0)
            return done;
        return -1;
    }

    Q_ALWAYS_INLINE int mac(const Candidate &p_Run)
    {
        const int start = p_Run.m_At;
        const int next = p_Run.m_Next;
        int done;
        if (hexGroup(p_Run) && next != '.' && p_Run.m_End - start == 2 && m_View.unit(start + 5) == next
            && m_View.unit(start + 14) == next && (done = apply(Recognise::mac(m_View, start, next))) > 0)
            return done;
        return -1;
    }

    // "12:34:56.789" is a time: an IPv6 address needs "::" or six colons, an interface id three.
    Q_ALWAYS_INLINE int ipv6(const Candidate &p_Run)
    {
        int done;
        if (hexGroup(p_Run) && p_Run.m_Next == ':' && p_Run.m_End - p_Run.m_At <= 4 && colonsAhead(p_Run.m_End, 6)
            && (done = apply(Recognise::ipv6(m_View, p_Run.m_At))) > 0)
            return done;
        return -1;
    }

    Q_ALWAYS_INLINE int interfaceId(const Candidate &p_Run)
    {
        int done;
        if (hexGroup(p_Run) && p_Run.m_Next == ':' && !m_Names.m_Macs.isEmpty() && colonsAhead(p_Run.m_End, 3)
            && (done = apply(Recognise::interfaceId(m_View, p_Run.m_At))) > 0)
            return done;
        return -1;
    }

    Q_ALWAYS_INLINE int ipv6Literal(const Candidate &p_Run)
    {
        int done;
        if (hexGroup(p_Run) && p_Run.m_Next == '-' && p_Run.m_End - p_Run.m_At <= 4
            && (done = apply(Recognise::ipv6Literal(m_View, p_Run.m_At))) > 0)
            return done;
        return -1;
    }

    Q_ALWAYS_INLINE int joinedName(const Candidate &p_Run)
    {
        int done;
        if (!(p_Run.m_Before & CharClass::kWord) && (m_View.classAt(p_Run.m_At) & CharClass::kNameFirst)
            && (done = names(p_Run.m_At)) >= 0)
            return done;
        return -1;
    }

    Q_ALWAYS_INLINE int ipv4InRun(const Candidate &p_Run)
    {
        int done;
        if (p_Run.m_Digits > p_Run.m_At && p_Run.m_Digits < p_Run.m_End
            && (done = apply(Recognise::ipv4(m_View, p_Run.m_Digits))) > 0)
            return done;
        return -1;
    }

    Q_ALWAYS_INLINE int dashedIpv4(const Candidate &p_Run)
    {
        int done;
        if (p_Run.m_Next == '-' && (p_Run.m_Flags & CharClass::kLetter)
            && (done = apply(Recognise::dashedIpv4(m_View, p_Run.m_At, p_Run.m_End))) > 0)
            return done;
        return -1;
    }

    // After the IPv4 address in [p_From, p_Done) of a DHCP audit log's line, its host and MAC
    // (Recognise::dhcpAuditLease); returns where scanning goes on.
    int leaseAfter(int p_From, int p_Done)
    {
        Token host;
        Token mac;
        if (m_View.unit(p_Done) != ',' || !Recognise::dhcpAuditLease(m_View, p_From, p_Done, &host, &mac))
            return p_Done;
        int done = p_Done;
        if (host.m_Kind != Token::None)
            done = std::max(done, apply(host));
        if (mac.m_Kind != Token::None)
            done = std::max(done, apply(mac));
        return done;
    }

    // Whether "::" or p_Colons colons come in the hex digits and colons from p_At; a long run is
    // left to the recognisers.
    Q_ALWAYS_INLINE bool colonsAhead(int p_At, int p_Colons) const
    {
        int colons = 0;
        for (int at = p_At; at - p_At < 48; ++at) {
            if (m_View.unit(at) == ':') {
                if (++colons >= p_Colons || m_View.unit(at + 1) == ':')
                    return true;
            } else if (!(m_View.classAt(at) & CharClass::kHex)) {
                return false;
            }
        }
        return true;
    }

    // Where a streamed text cut in the blanks after a name as nbtstat pads it stops, so that the name
    // meets its suffix ("FS01      " + "<20>"); p_Stop where no such name stands before it.
    int paddedNameBefore(int p_Stop) const;

    // Whether "%XX" or JSON's "\\uXXXX" ends right before p_Pos and stands for a character that ends a
    // word ("%2F", "%5C", "\\u0022").
    bool escapedBefore(int p_Pos) const
    {
        int decoded = Recognise::escapedAt(m_View, p_Pos - 3);
        if (decoded < 0)
            decoded = Recognise::jsonEscapedAt(m_View, p_Pos - 6);
        return decoded >= 0 && decoded < 0x80 && !(CharClass::kTable.m_Class[decoded] & CharClass::kWord);
    }

    // JSON's "\\uXXXX" at p_At is one character, never the backslash of "DOMAIN\\user": an escaped
    // backslash is read as one ("KESTROVA\\u005Cjdoe", "\\u005C\\u005Cfs01"), and what follows any
    // other escaped character is judged as after it. The escapes stay as they are.
    int jsonEscape(int p_At)
    {
        const int value = Recognise::jsonEscapedAt(m_View, p_At);
        const int after = p_At + 6;
        int done = -1;
        if (value == '\\' && Recognise::jsonEscapedAt(m_View, after) == '\\') {
            const int host = after + 6;
            if (!(m_View.classAt(p_At - 1) & CharClass::kWord) && !escapedWordBefore(p_At)
                && (done = apply(Recognise::shortHostAt(m_View, host))) > host)
                return done;
            return host;
        }
        if (value == '\\' && (done = apply(Recognise::domainAccount(m_View, after, 6, m_Names.m_DomainLabels,
                                                                     m_Names.m_Domains))) > after)
            return done;
        if (!escapedBefore(after) || !(m_View.classAt(after) & CharClass::kAlnum))
            return after;
        done = atom(after);
        if (m_StopAt >= after)
            return stopAt(p_At);
        return done > after ? done : after + 1;
    }

    // Whether an escape before p_Pos stands for a letter or digit.
    bool escapedWordBefore(int p_Pos) const
    {
        const int decoded = Recognise::jsonEscapedAt(m_View, p_Pos - 6);
        return decoded >= 0 && (decoded >= 0x80 || (CharClass::kTable.m_Class[decoded] & CharClass::kWord));
    }

    // An escaped backslash or slash at p_At (p_Value, p_Size units: "%5C", "%255C", "&#92;") separates
    // as the character itself: "KESTROVA%5Cjdoe", "%255C%255Cfs01", "smb%3A%2F%2Ffs01%2F",
    // "&#92;&#92;fs01". The escapes stay as they are. Returns where scanning goes on, or -1.
    int escapedSeparator(Shape::Id p_Row, int p_At, int p_Value, int p_Size)
    {
        using namespace CharClass;
        const int after = p_At + p_Size;
        if (!(m_View.classAt(after) & kAlnum) || after <= m_Copied)
            return -1;
        if (!m_Final && !lineInBuffer(p_At))
            return waitStop(p_Row, p_At);
        int size = 0;
        const int lead = p_At - p_Size;
        int leadSize = 0;
        if (Recognise::escapeBefore(m_View, p_At, &size) == p_Value && size == p_Size) {
            // The second of two: a UNC host, or the host of "<scheme>://".
            if (p_Value == '\\')
                return (m_View.classAt(lead - 1) & kWord) ? -1 : apply(Recognise::shortHostAt(m_View, after));
            const int scheme = Recognise::escapeBefore(m_View, lead, &leadSize);
            if (scheme != ':' && m_View.unit(lead - 1) != ':' && (m_View.classAt(lead - 1) & kWord))
                return -1;
            // As after "//" itself: a path or a port follows.
            const int end = Recognise::shortNameEnd(m_View, after);
            const int next = Recognise::escapeAt(m_View, end, &size);
            const int u = m_View.unit(end);
            const bool port = (u == ':' && (m_View.classAt(end + 1) & kDigit))
                              || (next == ':' && (m_View.classAt(end + size) & kDigit));
            if (end > after && (next == '/' || u == '/' || port))
                return apply(Token::found(Token::ShortHost, after, end));
            return -1;
        }
        if (p_Value == '\\')
            return apply(Recognise::domainAccount(m_View, after, p_Size, m_Names.m_DomainLabels, m_Names.m_Domains));
        return -1;
    }

    // A field named before the ':' at p_At (its rows: "dword:", "Authorization:", whose credential
    // is masked to the end of the line, and the account and workstation fields of an event's
    // text). -1 where no such field stands.
    int colonField(int p_At) { return tryRows<Shape::At::FieldColon>(fieldAt(p_At)); }

    // The candidate of the ':' at p_At: m_End is where the field's name before it ends (blanks and
    // a quote between), m_Next its last unit in small letters.
    Candidate fieldAt(int p_At) const
    {
        Candidate field;
        field.m_At = p_At;
        int nameEnd = p_At;
        while (nameEnd > 0 && p_At - nameEnd < 16 && m_View.unit(nameEnd - 1) == ' ')
            --nameEnd;
        if (m_View.unit(nameEnd - 1) == '"')
            --nameEnd;
        field.m_End = nameEnd;
        field.m_Next = m_View.unit(nameEnd - 1) | 0x20;
        return field;
    }

    Q_ALWAYS_INLINE int ownAddressDwordRow(const Candidate &p_Field)
    {
        if (p_Field.m_Next != 'd' || !Recognise::spellsAt(m_View, p_Field.m_At - 5, "dword"))
            return -1;
        return ownAddressDword(p_Field.m_At);
    }

    Q_ALWAYS_INLINE int authorization(const Candidate &p_Field)
    {
        if (p_Field.m_Next != 'n' || !Recognise::spellsAt(m_View, p_Field.m_End - 13, "authorization"))
            return -1;
        const int wait = waitFor(Shape::Id::Authorization, p_Field.m_At);
        if (wait != kReady)
            return wait >= 0 ? wait : -1;
        return apply(Recognise::authorizationValue(m_View, p_Field.m_At));
    }

    Q_ALWAYS_INLINE int colonAccountField(const Candidate &p_Field)
    {
        const int last = p_Field.m_Next;
        const int nameEnd = p_Field.m_End;
        if (!(last == 'e' && Recognise::spellsAt(m_View, nameEnd - 4, "name"))
            && !(last == 'r' && Recognise::spellsAt(m_View, nameEnd - 5, "owner"))
            && !(last == 'n' && Recognise::spellsAt(m_View, nameEnd - 12, "organization")))
            return -1;
        const int wait = waitFor(Shape::Id::ColonAccountField, p_Field.m_At);
        if (wait != kReady)
            return wait >= 0 ? wait : -1;
        return apply(Recognise::colonAccountField(m_View, p_Field.m_At));
    }

    // "dword:ac140e07" in a registry export (p_At is the ':'): a DWORD that holds one of the machine's
    // own IPv4 addresses, in either byte order, gets the address's stand-in in the same order.
    int ownAddressDword(int p_At)
    {
        using namespace CharClass;
        const int from = p_At + 1;
        quint32 value = 0;
        bool upper = false;
        for (int k = 0; k < 8; ++k) {
            if (!(m_View.classAt(from + k) & kHex))
                return -1;
            upper = upper || (m_View.unit(from + k) >= 'A' && m_View.unit(from + k) <= 'F');
            value = value << 4 | uint(Recognise::hexValue(uint(m_View.unit(from + k))));
        }
        if ((m_View.classAt(from + 8) & kWord) || from < m_Copied)
            return -1;
        const quint32 swapped = qbswap(value);
        const bool reversed = !m_Names.m_OwnIpv4.contains(value);
        if (reversed && !m_Names.m_OwnIpv4.contains(swapped))
            return -1;
        quint32 standIn;
        int net;
        if (!m_Table.ipv4StandIn(reversed ? swapped : value, &standIn, &net))
            return -1;
        char text[9];
        std::snprintf(text, sizeof text, upper ? "%08X" : "%08x", reversed ? qbswap(standIn) : standIn);
        m_Table.listSpelling(ascii(from, from + 8), text, 8);
        replace(from, from + 8, text, 8);
        return from + 8;
    }

    // A DHCPv6 DUID written without separators (DUID-LLT "00010001" and DUID-LL "00030001" before
    // the time and the MAC): its MAC gets the MAC's stand-in, in the same case.
    int bareDuid(int p_Start, int p_End)
    {
        const int size = p_End - p_Start;
        if (!((size == 28 && Recognise::spellsAt(m_View, p_Start, "00010001"))
              || (size == 20 && Recognise::spellsAt(m_View, p_Start, "00030001"))))
            return -1;
        const int from = p_End - 12;
        quint64 mac = 0;
        bool upper = false;
        for (int k = from; k < p_End; ++k) {
            upper = upper || (m_View.unit(k) >= 'A' && m_View.unit(k) <= 'F');
            mac = mac << 4 | uint(Recognise::hexValue(uint(m_View.unit(k))));
        }
        if (ObfuscationPolicy::keepsMac(mac) || from < m_Copied)
            return -1;
        char text[13];
        std::snprintf(text, sizeof text, upper ? "%012llX" : "%012llx",
                      static_cast<unsigned long long>(m_Table.macStandIn(mac)));
        m_Table.listSpelling(ascii(from, p_End), text, 12);
        replace(from, p_End, text, 12);
        return p_End;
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
        case Token::Ipv6Literal:
            return applyIpv6(p_Token);
        case Token::InterfaceId:
            return applyInterfaceId(p_Token);
        case Token::DomainDn:
            return applyDomainDn(p_Token);
        case Token::DomainHost:
            return applyDomainHost(p_Token);
        case Token::ShortHost:
            return applyShortHost(p_Token);
        case Token::User:
            return applyUser(p_Token);
        case Token::Secret:
            return applySecret(p_Token);
        case Token::LengthPrefixedName:
            return applyLengthPrefixedName(p_Token);
        case Token::MacInRun:
            return -1;
        }
        return -1;
    }

    int applyIpv4(const Token &p_Token);

    bool keptAsVersion(const Token &p_Token) const;

    int applyMac(const Token &p_Token);

    int applyIpv6(const Token &p_Token);

    // An interface id on its own carries a MAC; only the machine's own are known to be one.
    int applyInterfaceId(const Token &p_Token);

    // The DC= parts of a known domain, spelled with blanks after some of their commas.
    int applyDomainDn(const Token &p_Token);

    int applyDomainHost(const Token &p_Token);

    // The rows of the trigger characters (ScannerTriggers.h). Each returns where scanning goes on, or
    // -1 where the next row is to try.
    Q_ALWAYS_INLINE int escapedSeparatorRow(int p_At);
    Q_ALWAYS_INLINE int escapedAtSign(int p_At);
    Q_ALWAYS_INLINE int escapedWord(int p_At);
    Q_ALWAYS_INLINE int slashHost(int p_At);
    Q_ALWAYS_INLINE int spnHost(int p_At);
    Q_ALWAYS_INLINE int profileFolderSlash(int p_At);
    Q_ALWAYS_INLINE int domainDn(int p_At);
    Q_ALWAYS_INLINE int secretField(int p_At);
    Q_ALWAYS_INLINE int commonName(int p_At);
    Q_ALWAYS_INLINE int eventData(int p_At);
    Q_ALWAYS_INLINE int accountList(int p_At);
    Q_ALWAYS_INLINE int jsonEscapeRow(int p_At);
    Q_ALWAYS_INLINE int uncHost(int p_At);
    Q_ALWAYS_INLINE int profileFolder(int p_At);
    Q_ALWAYS_INLINE int prefixedUncHost(int p_At);
    Q_ALWAYS_INLINE int domainAccount(int p_At);
    Q_ALWAYS_INLINE int instanceHost(int p_At);
    Q_ALWAYS_INLINE int urlUser(int p_At);
    Q_ALWAYS_INLINE int urlPassword(int p_At);
    Q_ALWAYS_INLINE int urlHost(int p_At);
    Q_ALWAYS_INLINE int atDomain(int p_At);
    Q_ALWAYS_INLINE int netbiosName(int p_At);
    Q_ALWAYS_INLINE int underscoredIpv4(int p_At);
    Q_ALWAYS_INLINE int underscoredName(int p_At);
    Q_ALWAYS_INLINE int computerAccount(int p_At);
    Q_ALWAYS_INLINE int xmlEscapedSeparator(int p_At);
    Q_ALWAYS_INLINE int lengthPrefixedName(int p_At);

    // A hex(2) or hex(7) value of a registry export at the '=' at p_At: its strings are scanned
    // like any text and written back as reg.exe writes them. Returns where scanning goes on.
    int registryHex(int p_At);

    // A name of the DNS debug log: its labels joined by dots are scanned as the name is written
    // elsewhere, and the result is written back with the lengths of its labels.
    int applyLengthPrefixedName(const Token &p_Token);

    // Scans p_Text whole with the same rules; false when nothing in it was replaced.
    template <typename Inner, typename InnerOut>
    bool scanNested(const Inner *p_Text, int p_Size, InnerOut &p_Out);

    // The column of p_At in its line as written, where flushTo(p_At) was called.
    int column(int p_At) const;

    // Whether the line from p_At ends within the text, or enough of it is there for every shape.
    bool lineInBuffer(int p_At) const
    {
        constexpr int kReach = 1500;
        // A tab is no line end: "Account Name:\t\tname" waits for the name.
        for (int i = p_At; i < m_End && i - p_At < kReach; ++i) {
            if (m_View.m_pText[i] < 0x20 && m_View.m_pText[i] != '\t')
                return true;
        }
        return m_End - p_At >= kReach;
    }

    // The machine's own MACs, and the MAC of a DHCPv6 DUID (DUID-LLT, DUID-LL over Ethernet), inside a
    // longer run of hex pairs: "00-01-00-01-2A-BC-DE-F0-00-15-5D-01-02-03".
    int macInRun(int p_Start, int p_Separator);

    // Writes p_Groups hex pairs of p_Value over those from p_At, keeping their separators and case.
    void writeMacAt(int p_At, quint64 p_Value, int p_Separator, int p_Groups = 6);

    int applyShortHost(const Token &p_Token);

    int applyUser(const Token &p_Token);

    // A credential by its form: masked, and never in the map.
    int applySecret(const Token &p_Token)
    {
        if (p_Token.m_From < m_Copied)
            return p_Token.m_End;
        static const char kMask[] = "********";
        replace(p_Token.m_From, p_Token.m_To, kMask, int(sizeof kMask) - 1);
        return p_Token.m_End;
    }

    // The text from p_From to p_To; 8-bit text read as UTF-8 where it is valid, else in a code page
    // (KnownNames::decodeEightBit).
    QString text(int p_From, int p_To) const;

    bool seen(const QVector<QByteArray> &p_Seen, int p_From, int p_To) const;

    bool seen(const QVector<QString> &p_Seen, int p_From, int p_To) const;

    enum { kNoMatch = -1, kNeedMore = -2 };

    // Whether a known name in one of its forms begins at p_Start and ends as a whole word.
    template <typename Form>
    int nameAt(int p_Start, const Form &p_Form) const;

    // The known names, as whole words; the longest first.
    int names(int p_Start);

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
    int m_Replacements = 0; // what the probe's hits are counted by
    int m_StopAt = -1;
    PrefilterRun m_Run; // the last run the prefilter looked at
    ScanLookback m_Lookback;
    PlainPrefilter<Unit> m_Prefilter;
    QByteArray m_LowerPrefix; // applyDomainHost()'s
};

#include "ScannerNames.h"
#include "ScannerNested.h"
#include "ScannerTriggers.h"
#include "ScannerReplacements.h"
