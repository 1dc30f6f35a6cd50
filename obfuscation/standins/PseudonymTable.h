#pragma once

#include "StandIns.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

// The stand-ins and the map back to the originals: which original got which stand-in, given out
// in order, never twice. No text handling beyond writing the map's lines.
class PseudonymTable
{
public:
    PseudonymTable();
    // A view of a table that is no longer changed (frozen), for one pass on any thread: it answers
    // as p_Frozen does and changes nothing, there or here. Where the pass needs what p_Frozen does
    // not hold (a stand-in not given yet, a line not in the map), missed() turns true and what the
    // pass made is void; the answers it got meanwhile are placeholders.
    explicit PseudonymTable(const PseudonymTable *p_Frozen);
    bool missed() const { return m_Missed; }
    // Whether the spellings seen of a name may be noted: not in a view of a frozen table.
    bool keepsSpellings() const { return !m_pFrozen; }

    // What one pass over a block would have changed in a table, in its order: recorded against a
    // snapshot of the table while the table itself goes on learning from the blocks before, and
    // taken by the table later, in block order (teach()).
    struct Lesson;
    // A view of p_Snapshot (see snapshot()) that records into *p_pLesson: where the snapshot knows
    // the answer, it answers as the table would; where it does not, it gives a stand-in of its own
    // making and notes what the table would learn, so that teach() gives the true stand-ins later.
    // Where the pass writes such a stand-in into a line of the map in a form teach() cannot write
    // again (a new MAC's spelling, a name of the DNS debug log around a new address), missed()
    // turns true, and the block is for the table itself.
    PseudonymTable(const PseudonymTable *p_Snapshot, Lesson *p_pLesson);
    // A copy of what the table knows, without its map, to record against on other threads while
    // this one goes on (Qt's containers share their data until this one changes them).
    std::shared_ptr<const PseudonymTable> snapshot() const;
    // About how many bytes a snapshot costs once this table changes: how seldom to take one.
    qint64 snapshotCost() const;
    // Takes what p_Lesson recorded, in its order, as the pass would have done here; false, with
    // nothing taken, where it cannot be so (new IPv4 networks that would pass the stand-in ranges).
    bool teach(const Lesson &p_Lesson);
    // How many answers a recording view has made up so far; a pass whose decision may hang on one
    // calls voidLesson().
    int madeUp() const { return m_MadeUp; }
    void voidLesson() { m_Missed = true; }

    // A named stand-in ("host0", "user3", ...) for originals that are matched as text; returns its index.
    int addNamed(const QByteArray &p_StandIn);
    const QByteArray &namedStandIn(int p_Index) const { return base().m_Named.at(p_Index).m_StandIn; }
    // Notes a spelling of the named original in the map, once.
    void listNamed(int p_Index, const QString &p_Spelling);

    // The stand-in of an IPv4 address, keeping the host part. False when the stand-in networks
    // have run out: then p_pText holds a stand-in that is no address ("ipv4-n1000001-9"),
    // p_pTextSize its size. p_pNet tells the network for listIpv4().
    bool ipv4StandIn(quint32 p_Address, quint32 *p_pStandIn, int *p_pNet);
    // Writes the fallback text of an address whose network is p_Net (at least 32 bytes).
    int ipv4Fallback(int p_Net, quint32 p_Address, char *p_Out) const;
    // Ask ahead for what ipv4StandIn() and listIpv4() read: in a log of many networks it is in
    // memory, not in a cache, and what the caller does meanwhile hides the wait.
    void prefetchIpv4(quint32 p_Address) const;
    void prefetchListed(int p_Net) const;
    void listIpv4(int p_Net, quint32 p_Address, const char *p_StandIn, int p_Size);
    quint64 macStandIn(quint64 p_Mac);
    // The stand-in of an IPv6 address: its /64 network mapped into 2001:db8::/32, the interface id
    // kept except where it carries a MAC or IPv4 address. False when the address is kept as it is;
    // p_pDottedTail tells to write the last 32 bits dotted.
    bool ipv6StandIn(const quint8 *p_Address, quint8 *p_StandIn, bool *p_pDottedTail);
    // Index of the host p_LowerPrefix of a domain; 0 is this machine.
    int domainHost(const QByteArray &p_LowerPrefix);
    const QByteArray &domainHostStandIn(int p_Index) const
    {
        return p_Index >= kMadeUp ? madeUpHost(p_Index) : base().m_DomainHosts.at(p_Index).m_StandIn;
    }
    // The same host by its short name: "host3".
    QByteArray hostShortStandIn(int p_Index) const { return StandIns::host(p_Index); }
    // Another user, found by the shape of the text around: "user1", "user2", ...; p_Folded in folded case.
    QByteArray userStandIn(const QString &p_Folded);
    // Notes "<stand-in>\t<original>" in the map, once.
    void listOnce(const QByteArray &p_StandIn, const QByteArray &p_Original);
    // In a view of a frozen table, the frozen table's, only to be read (keepsSpellings()).
    QVector<QByteArray> &domainHostSeen(int p_Index)
    {
        if (p_Index >= kMadeUp)
            return madeUpSeen(p_Index);
        return m_pFrozen ? const_cast<QVector<QByteArray> &>(m_pFrozen->m_DomainHosts.at(p_Index).m_Seen)
                         : m_DomainHosts[p_Index].m_Seen;
    }

    // Notes an address spelling other than plain IPv4 in the map, once.
    void listSpelling(const QByteArray &p_Original, const char *p_StandIn, int p_Size);
    void addMapLine(const QByteArray &p_StandIn, const QByteArray &p_Original);
    void addMapLine(const char *p_StandIn, int p_Size, const QByteArray &p_Original);
    void addMapLine(const char *p_StandIn, int p_Size, const char *p_Original, int p_OriginalSize);

    QByteArray mapText() const { return base().m_Map; }
    QStringList problems() const { return base().m_Problems; }

    // Indices a recording view makes up start here: no table gives out as many.
    static constexpr int kMadeUp = 1000000000;

private:
    struct Named
    {
        QByteArray m_StandIn;
    };
    struct Ipv4Net
    {
        quint32 m_Network = 0;    // address >> 8
        quint32 m_Listed[8] = {}; // hosts whose plain spelling is in the map
    };
    struct DomainHost
    {
        QByteArray m_StandIn;
        QVector<QByteArray> m_Seen;
    };

    const PseudonymTable &base() const { return m_pFrozen ? *m_pFrozen : *this; }
    // In a view of a frozen table: notes that the pass needs more than it holds.
    bool miss()
    {
        m_Missed = true;
        return false;
    }
    int ipv4Net(quint32 p_Network);
    quint32 ipv6Network(quint64 p_Network);
    bool embeddedIpv4(quint32 p_Address, quint32 *p_pStandIn);
    void problem(const QString &p_Text);
    const QByteArray &madeUpHost(int p_Index) const;
    QVector<QByteArray> &madeUpSeen(int p_Index);
    // In a recording view: an answer made up for a network or MAC (p_Kind 0 IPv4, 1 MAC, 2 IPv6),
    // its index among those of its kind; a new one is noted.
    int makeUp(int p_Kind, quint64 p_Key);
    // In a recording view: whether a line goes into the lesson (not in the snapshot's map and
    // not noted in this pass yet).
    bool noteLine(const QByteArray &p_Line);
    // In a recording view, a line noted for the map: p_StandIn of kind host<n>, user<n> or
    // host<n>.<domain>, with n, or -1.
    static qint64 standInNumber(const QByteArray &p_StandIn, const char *p_Prefix, const char *p_Suffix);
    // A user's index, given now where the user is new.
    int userIndex(const QString &p_Folded);

    QVector<Named> m_Named;
    // Open addressing over m_Ipv4Nets (network << 32 | index + 1, 0 for free): a scanner's log may
    // hold millions of networks, and this look-up is on the path of every address; the network in
    // the slot spares a second read from memory.
    QVector<quint64> m_Ipv4Slots;
    int m_Ipv4SlotBits = 0;
    QVector<Ipv4Net> m_Ipv4Nets;
    QHash<quint64, quint32> m_Ipv6NetIndex;
    QHash<quint64, quint64> m_Macs;
    QHash<QByteArray, int> m_DomainHostIndex;
    QVector<DomainHost> m_DomainHosts;
    QSet<QByteArray> m_ListedSpellings;
    QHash<QString, int> m_Users;
    QSet<QByteArray> m_ListedLines;
    QByteArray m_Map;
    QStringList m_Problems;
    const PseudonymTable *m_pFrozen = nullptr;
    bool m_Missed = false;
    Lesson *m_pLesson = nullptr;
    int m_MadeUp = 0;
    bool m_AddressMadeUp = false; // the last address's stand-in used an answer made up
};

struct PseudonymTable::Lesson
{
    enum class Op : quint8 {
        Ipv4Net,   // m_Value: the network
        Mac,       // m_Value: the MAC
        Ipv6Net,   // m_Value: the /64 network
        DomainHost, // m_Text: the host's lower-case prefix
        User,      // m_Name: folded
        ListIpv4,  // m_Index: the network (m_New: made up), m_Value: the address
        Spelling,  // m_Text: the stand-in, m_Original
        Line,      // m_Text: the stand-in, m_Original
        HostLine,  // m_Index: the host (m_New: made up), m_Original; "host<n>"
        UserLine,  // m_Index: the user, made up, m_Original; "user<n>"
        DomainLine, // m_Index: the host (m_New: made up), m_Original: the spelling; "host<n>.<domain>"
        Raw,       // m_Text, m_Original: a line as it is
    };
    struct Step
    {
        Op m_Op;
        bool m_New = false;
        int m_Index = 0;
        quint64 m_Value = 0;
        QByteArray m_Text;
        QByteArray m_Original;
        QString m_Name;
        int m_LineAt = 0; // ListIpv4 of a known network: its whole line in m_LineText
        int m_LineSize = 0;
    };
    std::vector<Step> m_Steps;
    QByteArray m_LineText;
    // What was made up for networks and MACs (IPv4, MAC, IPv6), each its index among its kind.
    QHash<quint64, int> m_KeyIndex[3];
    QHash<QByteArray, int> m_Hosts;
    QVector<QByteArray> m_HostStandIns;
    QVector<QVector<QByteArray>> m_HostSeen; // never added to: the table learns the spellings
    QHash<QString, int> m_Users;
    QSet<QByteArray> m_Lines; // noted in this pass already
    QSet<QByteArray> m_Spellings;
    int m_NewIpv4Nets = 0;
};
