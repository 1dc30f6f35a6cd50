#include "PseudonymTable.h"

#include "AddressText.h"
#include "ObfuscationPolicy.h"
#include "StandIns.h"

#include <cstdio>
#include <cstring>

namespace
{

// Stand-in IPv4 networks (address >> 8): the shared address space 100.64.0.0/10, then the
// reserved 240.0.0.0 - 254.255.255.0, which no real host uses either. Past them, stand-ins are
// words that no reader takes for an address.
constexpr quint32 kSharedNets = 1u << 14;
constexpr quint32 kReservedNets = 15u << 16;
constexpr quint32 kStandInNets = kSharedNets + kReservedNets;

quint32 standInIpv4Network(quint32 p_Index)
{
    return p_Index < kSharedNets ? 0x644000u + p_Index : 0xF00000u + (p_Index - kSharedNets);
}

// Where the stand-in networks have run out, an address inside IPv6 still needs 32 bits that no
// other address gets: the networks outside both stand-in ranges, one for each network past them
// (there are exactly as many).
quint32 overflowIpv4Network(quint32 p_Index)
{
    const quint32 k = p_Index - kStandInNets;
    if (k < 0x644000u)
        return k;
    const quint32 past = k + kSharedNets; // past 100.64.0.0/10
    return past < 0xF00000u ? past : past + kReservedNets; // past 240.0.0.0 - 254.255.255.0
}

// Fibonacci hashing: the high bits of the product spread networks that differ in any bit.
inline quint32 ipv4Slot(quint32 p_Network, int p_Bits)
{
    return quint32((quint64(p_Network) * 0x9E3779B97F4A7C15ull) >> (64 - p_Bits));
}
} // namespace

PseudonymTable::PseudonymTable()
{
    m_DomainHosts.append(DomainHost{StandIns::domainHost(0), {}});
}

PseudonymTable::PseudonymTable(const PseudonymTable *p_Frozen) : m_pFrozen(p_Frozen)
{
}

PseudonymTable::PseudonymTable(const PseudonymTable *p_Snapshot, Lesson *p_pLesson)
    : m_pFrozen(p_Snapshot), m_pLesson(p_pLesson)
{
}

std::shared_ptr<const PseudonymTable> PseudonymTable::snapshot() const
{
    std::shared_ptr<PseudonymTable> copy(new PseudonymTable(*this));
    // Not read by a recording view; shared, the next line of this map would copy it whole.
    copy->m_Map = QByteArray();
    copy->m_Problems = QStringList();
    return copy;
}

qint64 PseudonymTable::snapshotCost() const
{
    return qint64(m_Ipv4Slots.size()) * 8 + qint64(m_Ipv4Nets.size()) * qint64(sizeof(Ipv4Net))
           + 64
                 * qint64(m_Ipv6NetIndex.size() + m_Macs.size() + 2 * m_DomainHostIndex.size() + m_ListedSpellings.size()
                          + m_Users.size() + m_ListedLines.size());
}

int PseudonymTable::makeUp(int p_Kind, quint64 p_Key)
{
    ++m_MadeUp;
    QHash<quint64, int> &index = m_pLesson->m_KeyIndex[p_Kind];
    const auto found = index.constFind(p_Key);
    if (found != index.constEnd())
        return *found;
    const int made = index.size();
    index.insert(p_Key, made);
    static const Lesson::Op kOps[3] = {Lesson::Op::Ipv4Net, Lesson::Op::Mac, Lesson::Op::Ipv6Net};
    Lesson::Step step;
    step.m_Op = kOps[p_Kind];
    step.m_Index = made;
    step.m_Value = p_Key;
    m_pLesson->m_Steps.push_back(step);
    if (p_Kind == 0)
        ++m_pLesson->m_NewIpv4Nets;
    return made;
}

bool PseudonymTable::noteLine(const QByteArray &p_Line)
{
    if (m_pLesson->m_Lines.contains(p_Line))
        return false;
    m_pLesson->m_Lines.insert(p_Line);
    return true;
}

qint64 PseudonymTable::standInNumber(const QByteArray &p_StandIn, const char *p_Prefix, const char *p_Suffix)
{
    const int prefix = int(qstrlen(p_Prefix));
    const int suffix = int(qstrlen(p_Suffix));
    const int digits = p_StandIn.size() - prefix - suffix;
    if (digits < 1 || digits > 12 || !p_StandIn.startsWith(p_Prefix) || !p_StandIn.endsWith(p_Suffix))
        return -1;
    qint64 number = 0;
    for (int i = prefix; i < prefix + digits; ++i) {
        const char c = p_StandIn.at(i);
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

const QByteArray &PseudonymTable::madeUpHost(int p_Index) const
{
    return m_pLesson->m_HostStandIns.at(p_Index - kMadeUp);
}

QVector<QByteArray> &PseudonymTable::madeUpSeen(int p_Index)
{
    return m_pLesson->m_HostSeen[p_Index - kMadeUp];
}

int PseudonymTable::userIndex(const QString &p_Folded)
{
    int index = m_Users.value(p_Folded);
    if (!index) {
        index = m_Users.size() + 1;
        m_Users.insert(p_Folded, index);
    }
    return index;
}

bool PseudonymTable::teach(const Lesson &p_Lesson)
{
    // Its made-up networks were given stand-ins in the ranges: so must they be here.
    if (qint64(m_Ipv4Nets.size()) + p_Lesson.m_NewIpv4Nets > qint64(kStandInNets))
        return false;
    std::vector<int> nets;
    std::vector<int> hosts;
    std::vector<int> users;
    using Op = Lesson::Op;
    for (const Lesson::Step &step : p_Lesson.m_Steps) {
        switch (step.m_Op) {
        case Op::Ipv4Net:
            nets.push_back(ipv4Net(quint32(step.m_Value)));
            break;
        case Op::Mac:
            macStandIn(step.m_Value);
            break;
        case Op::Ipv6Net:
            ipv6Network(step.m_Value);
            break;
        case Op::DomainHost:
            hosts.push_back(domainHost(step.m_Text));
            break;
        case Op::User:
            users.push_back(userIndex(step.m_Name));
            break;
        case Op::ListIpv4: {
            const int net = step.m_New ? nets.at(size_t(step.m_Index)) : step.m_Index;
            const quint32 address = quint32(step.m_Value);
            if (step.m_LineSize) {
                // Written on the worker already, the network known there.
                quint32 &listed = m_Ipv4Nets[net].m_Listed[(address & 0xFF) >> 5];
                const quint32 bit = 1u << (address & 31);
                if (!(listed & bit)) {
                    listed |= bit;
                    m_Map.append(p_Lesson.m_LineText.constData() + step.m_LineAt, step.m_LineSize);
                }
                break;
            }
            char text[32];
            const int size = quint32(net) < kStandInNets
                                 ? AddressText::writeIpv4(text, standInIpv4Network(quint32(net)) << 8 | (address & 0xFF), '.')
                                 : ipv4Fallback(net, address, text);
            listIpv4(net, address, text, size);
            break;
        }
        case Op::Spelling:
            listSpelling(step.m_Original, step.m_Text.constData(), step.m_Text.size());
            break;
        case Op::Line:
            listOnce(step.m_Text, step.m_Original);
            break;
        case Op::HostLine:
            listOnce(StandIns::host(step.m_New ? hosts.at(size_t(step.m_Index)) : step.m_Index), step.m_Original);
            break;
        case Op::UserLine:
            listOnce(StandIns::user(users.at(size_t(step.m_Index))), step.m_Original);
            break;
        case Op::DomainLine: {
            const int host = step.m_New ? hosts.at(size_t(step.m_Index)) : step.m_Index;
            QVector<QByteArray> &seen = m_DomainHosts[host].m_Seen;
            if (!seen.contains(step.m_Original)) {
                seen.append(step.m_Original);
                addMapLine(m_DomainHosts.at(host).m_StandIn, step.m_Original);
            }
            break;
        }
        case Op::Raw:
            addMapLine(step.m_Text, step.m_Original);
            break;
        }
    }
    return true;
}

int PseudonymTable::addNamed(const QByteArray &p_StandIn)
{
    if (m_pFrozen) { // known names are all known before any text is read
        miss();
        return 0;
    }
    m_Named.append(Named{p_StandIn});
    return m_Named.size() - 1;
}

void PseudonymTable::listNamed(int p_Index, const QString &p_Spelling)
{
    if (m_pLesson) {
        // A known name's stand-in is fixed: the line is the table's to take as it is.
        const QByteArray &standIn = base().m_Named.at(p_Index).m_StandIn;
        const QByteArray original = p_Spelling.toUtf8();
        const QByteArray line = standIn + '\t' + original;
        if (base().m_ListedLines.contains(line) || !noteLine(line))
            return;
        Lesson::Step step;
        step.m_Op = Lesson::Op::Line;
        step.m_Text = standIn;
        step.m_Original = original;
        m_pLesson->m_Steps.push_back(step);
        return;
    }
    listOnce(base().m_Named.at(p_Index).m_StandIn, p_Spelling.toUtf8());
}

int PseudonymTable::ipv4Net(quint32 p_Network)
{
    if (m_pFrozen) {
        const PseudonymTable &frozen = *m_pFrozen;
        if (frozen.m_Ipv4Slots.isEmpty()) {
            if (m_pLesson)
                return kMadeUp + makeUp(0, p_Network);
            miss();
            return 0;
        }
        const quint32 mask = quint32(frozen.m_Ipv4Slots.size() - 1);
        for (quint32 slot = ipv4Slot(p_Network, frozen.m_Ipv4SlotBits);; slot = (slot + 1) & mask) {
            const quint64 entry = frozen.m_Ipv4Slots.at(int(slot));
            if (!entry)
                break;
            if (quint32(entry >> 32) == p_Network)
                return int(quint32(entry)) - 1;
        }
        if (m_pLesson)
            return kMadeUp + makeUp(0, p_Network);
        miss();
        return 0;
    }
    if (m_Ipv4Nets.size() * 2 >= m_Ipv4Slots.size()) {
        m_Ipv4SlotBits = qMax(10, m_Ipv4SlotBits + 1);
        m_Ipv4Slots.fill(0, 1 << m_Ipv4SlotBits);
        const quint32 mask = quint32(m_Ipv4Slots.size() - 1);
        for (int i = 0; i < m_Ipv4Nets.size(); ++i) {
            quint32 slot = ipv4Slot(m_Ipv4Nets.at(i).m_Network, m_Ipv4SlotBits);
            while (m_Ipv4Slots.at(int(slot)))
                slot = (slot + 1) & mask;
            m_Ipv4Slots[int(slot)] = quint64(m_Ipv4Nets.at(i).m_Network) << 32 | quint32(i + 1);
        }
    }
    const quint32 mask = quint32(m_Ipv4Slots.size() - 1);
    quint64 *slots = m_Ipv4Slots.data();
    quint32 slot = ipv4Slot(p_Network, m_Ipv4SlotBits);
    for (;; slot = (slot + 1) & mask) {
        const quint64 entry = slots[slot];
        if (!entry)
            break;
        if (quint32(entry >> 32) == p_Network)
            return int(quint32(entry)) - 1;
    }
    const int index = m_Ipv4Nets.size();
    slots[slot] = quint64(p_Network) << 32 | quint32(index + 1);
    Ipv4Net net;
    net.m_Network = p_Network;
    m_Ipv4Nets.append(net);
    if (quint32(index) == kStandInNets)
        problem(QStringLiteral("Obfuscation: more than %1 IPv4 networks; the further ones are written as "
                               "\"ipv4-n<network>-<host>\".")
                    .arg(kStandInNets));
    return index;
}

bool PseudonymTable::ipv4StandIn(quint32 p_Address, quint32 *p_pStandIn, int *p_pNet)
{
    const int madeUp = m_MadeUp;
    const int net = ipv4Net(p_Address >> 8);
    *p_pNet = net;
    if (m_pLesson) {
        m_AddressMadeUp = m_MadeUp != madeUp;
        if (net >= kMadeUp) {
            // Any address of the ranges: teach() checks that the ranges hold the true one.
            *p_pStandIn = standInIpv4Network(quint32(net - kMadeUp) % kStandInNets) << 8 | (p_Address & 0xFF);
            return true;
        }
    }
    if (quint32(net) >= kStandInNets)
        return false;
    *p_pStandIn = standInIpv4Network(quint32(net)) << 8 | (p_Address & 0xFF);
    return true;
}

int PseudonymTable::ipv4Fallback(int p_Net, quint32 p_Address, char *p_Out) const
{
    return std::snprintf(p_Out, 32, "ipv4-n%d-%u", p_Net + 1, uint(p_Address & 0xFF));
}

// The plain spelling of each address is noted in a bitmap per network, not in a set: a large log
// may hold millions of distinct addresses.
void PseudonymTable::listIpv4(int p_Net, quint32 p_Address, const char *p_StandIn, int p_Size)
{
    if (m_pLesson) {
        const bool made = p_Net >= kMadeUp;
        const quint32 host = p_Address & 0xFF;
        if (!made && (m_pFrozen->m_Ipv4Nets.at(p_Net).m_Listed[host >> 5] & (1u << (p_Address & 31))))
            return;
        // The stand-in as teach() writes it again, from the network the table gives.
        char again[32];
        const int size = made ? AddressText::writeIpv4(
                                    again, standInIpv4Network(quint32(p_Net - kMadeUp) % kStandInNets) << 8 | host, '.')
                         : quint32(p_Net) < kStandInNets
                             ? AddressText::writeIpv4(again, standInIpv4Network(quint32(p_Net)) << 8 | host, '.')
                             : ipv4Fallback(p_Net, p_Address, again);
        if (size != p_Size || std::memcmp(again, p_StandIn, size_t(size)) != 0) {
            miss();
            return;
        }
        Lesson::Step step;
        step.m_Op = Lesson::Op::ListIpv4;
        step.m_New = made;
        step.m_Index = made ? p_Net - kMadeUp : p_Net;
        step.m_Value = p_Address;
        if (!made) {
            // The line as listIpv4() writes it: the stand-in is the table's already.
            QByteArray &lines = m_pLesson->m_LineText;
            step.m_LineAt = lines.size();
            lines.append(p_StandIn, p_Size);
            lines.append('\t');
            char original[16];
            lines.append(original, AddressText::writeIpv4(original, p_Address, '.'));
            lines.append('\n');
            step.m_LineSize = lines.size() - step.m_LineAt;
        }
        m_pLesson->m_Steps.push_back(step);
        return;
    }
    if (m_pFrozen) {
        if (!m_Missed && (p_Net >= m_pFrozen->m_Ipv4Nets.size()
                          || !(m_pFrozen->m_Ipv4Nets.at(p_Net).m_Listed[(p_Address & 0xFF) >> 5] & (1u << (p_Address & 31)))))
            miss();
        return;
    }
    quint32 &listed = m_Ipv4Nets[p_Net].m_Listed[(p_Address & 0xFF) >> 5];
    const quint32 bit = 1u << (p_Address & 31);
    if (listed & bit)
        return;
    listed |= bit;
    char original[16];
    addMapLine(p_StandIn, p_Size, original, AddressText::writeIpv4(original, p_Address, '.'));
}

quint64 PseudonymTable::macStandIn(quint64 p_Mac)
{
    const auto found = base().m_Macs.constFind(p_Mac);
    if (found != base().m_Macs.constEnd()) {
        m_AddressMadeUp = false;
        return *found;
    }
    if (m_pLesson) {
        m_AddressMadeUp = true;
        return quint64(0x02) << 40 | quint64(0xFF) << 32 | quint64(makeUp(1, p_Mac));
    }
    if (m_pFrozen)
        return miss();
    // Locally administered, unicast: 02-00-00-00-00-01 and on.
    const quint64 standIn = quint64(0x02) << 40 | quint64(m_Macs.size() + 1);
    m_Macs.insert(p_Mac, standIn);
    return standIn;
}

quint32 PseudonymTable::ipv6Network(quint64 p_Network)
{
    const auto found = base().m_Ipv6NetIndex.constFind(p_Network);
    if (found != base().m_Ipv6NetIndex.constEnd())
        return *found;
    if (m_pLesson)
        return quint32(kMadeUp + makeUp(2, p_Network));
    if (m_pFrozen)
        return miss();
    const quint32 index = quint32(m_Ipv6NetIndex.size());
    m_Ipv6NetIndex.insert(p_Network, index);
    return index;
}

// The IPv4 stand-in of an address embedded in IPv6; false when the networks have run out, and
// then 32 bits that no other address gets, outside the stand-in ranges.
bool PseudonymTable::embeddedIpv4(quint32 p_Address, quint32 *p_pStandIn)
{
    int net;
    if (ipv4StandIn(p_Address, p_pStandIn, &net))
        return true;
    *p_pStandIn = overflowIpv4Network(quint32(net)) << 8 | (p_Address & 0xFF);
    return false;
}

bool PseudonymTable::ipv6StandIn(const quint8 *p_Address, quint8 *p_StandIn, bool *p_pDottedTail)
{
    using namespace AddressText;
    // Whichever of its parts was made up, the whole stand-in was.
    struct MadeUp
    {
        PseudonymTable &m_Table;
        int m_Before;
        ~MadeUp() { m_Table.m_AddressMadeUp = m_Table.m_MadeUp != m_Before; }
    } madeUp{*this, m_MadeUp};
    static const quint8 kZero[16] = {};
    static const quint8 kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static const quint8 kTranslated[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    *p_pDottedTail = false;
    if (ObfuscationPolicy::keepsIpv6(p_Address))
        return false;

    // IPv4-mapped, IPv4-compatible and NAT64 addresses are IPv4 addresses in IPv6 clothes: the
    // IPv4 map decides, so that they match the plain spellings of the same hosts.
    const bool compatible = std::memcmp(p_Address, kZero, 12) == 0 && p_Address[12] != 0;
    quint32 v4StandIn = 0;
    if (compatible || std::memcmp(p_Address, kMapped, 12) == 0 || std::memcmp(p_Address, kTranslated, 12) == 0) {
        const quint32 v4 = readBig32(p_Address + 12);
        if (ObfuscationPolicy::keepsIpv4(v4))
            return false;
        if (!embeddedIpv4(v4, &v4StandIn)) {
            // The networks ran out (the table has said so): an address of the documentation
            // network 2001:db8:ffff:ffff::/64 that no other address gets, rather than one that
            // reads as the stand-in of another host.
            static const quint8 kOverflow[12] = {0x20, 0x01, 0x0D, 0xB8, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
            std::memcpy(p_StandIn, kOverflow, 12);
            writeBig32(p_StandIn + 12, v4StandIn);
            return true;
        }
        std::memcpy(p_StandIn, p_Address, 12);
        writeBig32(p_StandIn + 12, v4StandIn);
        *p_pDottedTail = true;
        return true;
    }

    quint64 network = 0;
    for (int i = 0; i < 8; ++i)
        network = network << 8 | p_Address[i];
    const quint32 index = ipv6Network(network);
    p_StandIn[0] = 0x20;
    p_StandIn[1] = 0x01;
    p_StandIn[2] = 0x0D;
    p_StandIn[3] = 0xB8;
    writeBig32(p_StandIn + 4, index);
    std::memcpy(p_StandIn + 8, p_Address + 8, 8);

    // The interface id keeps the host part, except where it carries a MAC or IPv4 address.
    if (p_Address[0] == 0x20 && p_Address[1] == 0x01 && p_Address[2] == 0 && p_Address[3] == 0) {
        // Teredo: the client's public IPv4 address, inverted, in the last 32 bits.
        const quint32 v4 = ~readBig32(p_Address + 12);
        if (!ObfuscationPolicy::keepsIpv4(v4)) {
            embeddedIpv4(v4, &v4StandIn);
            writeBig32(p_StandIn + 12, ~v4StandIn);
        }
    } else if (p_Address[11] == 0xFF && p_Address[12] == 0xFE) {
        // EUI-64: the MAC address with the universal/local bit flipped, split by ff:fe.
        const quint64 mac = quint64(p_Address[8] ^ 0x02) << 40 | quint64(p_Address[9]) << 32
                            | quint64(p_Address[10]) << 24 | quint64(p_Address[13]) << 16
                            | quint64(p_Address[14]) << 8 | p_Address[15];
        if (!ObfuscationPolicy::keepsMac(mac)) {
            const quint64 standIn = macStandIn(mac);
            p_StandIn[8] = quint8(standIn >> 40) ^ 0x02;
            p_StandIn[9] = quint8(standIn >> 32);
            p_StandIn[10] = quint8(standIn >> 24);
            p_StandIn[13] = quint8(standIn >> 16);
            p_StandIn[14] = quint8(standIn >> 8);
            p_StandIn[15] = quint8(standIn);
        }
    } else if ((p_Address[8] & 0xFD) == 0 && p_Address[9] == 0 && p_Address[10] == 0x5E && p_Address[11] == 0xFE) {
        // ISATAP: the IPv4 address after 0000:5efe or 0200:5efe.
        const quint32 v4 = readBig32(p_Address + 12);
        if (!ObfuscationPolicy::keepsIpv4(v4)) {
            embeddedIpv4(v4, &v4StandIn);
            writeBig32(p_StandIn + 12, v4StandIn);
        }
    }
    return true;
}

int PseudonymTable::domainHost(const QByteArray &p_LowerPrefix)
{
    const auto found = base().m_DomainHostIndex.constFind(p_LowerPrefix);
    if (found != base().m_DomainHostIndex.constEnd())
        return *found;
    if (m_pLesson) {
        ++m_MadeUp;
        const auto made = m_pLesson->m_Hosts.constFind(p_LowerPrefix);
        if (made != m_pLesson->m_Hosts.constEnd())
            return kMadeUp + *made;
        const int index = m_pLesson->m_Hosts.size();
        const QByteArray prefix(p_LowerPrefix.constData(), p_LowerPrefix.size()); // may be raw data
        m_pLesson->m_Hosts.insert(prefix, index);
        m_pLesson->m_HostStandIns.append(StandIns::domainHost(kMadeUp + index));
        m_pLesson->m_HostSeen.append(QVector<QByteArray>());
        Lesson::Step step;
        step.m_Op = Lesson::Op::DomainHost;
        step.m_Index = index;
        step.m_Text = prefix;
        m_pLesson->m_Steps.push_back(step);
        return kMadeUp + index;
    }
    if (m_pFrozen)
        return miss(); // 0, the machine itself, which every table has
    const int index = m_DomainHosts.size();
    m_DomainHostIndex.insert(QByteArray(p_LowerPrefix.constData(), p_LowerPrefix.size()), index);
    m_DomainHosts.append(DomainHost{StandIns::domainHost(index), {}});
    return index;
}

QByteArray PseudonymTable::userStandIn(const QString &p_Folded)
{
    int index = base().m_Users.value(p_Folded);
    if (!index && m_pLesson) {
        ++m_MadeUp;
        const auto made = m_pLesson->m_Users.constFind(p_Folded);
        if (made != m_pLesson->m_Users.constEnd())
            return StandIns::user(kMadeUp + *made);
        const int user = m_pLesson->m_Users.size();
        m_pLesson->m_Users.insert(p_Folded, user);
        Lesson::Step step;
        step.m_Op = Lesson::Op::User;
        step.m_Index = user;
        step.m_Name = p_Folded;
        m_pLesson->m_Steps.push_back(step);
        return StandIns::user(kMadeUp + user);
    }
    if (!index && m_pFrozen) {
        miss();
    } else if (!index) {
        index = m_Users.size() + 1;
        m_Users.insert(p_Folded, index);
    }
    return StandIns::user(index);
}

void PseudonymTable::listOnce(const QByteArray &p_StandIn, const QByteArray &p_Original)
{
    const QByteArray line = p_StandIn + '\t' + p_Original;
    if (base().m_ListedLines.contains(line))
        return;
    if (m_pLesson) {
        Lesson::Step step;
        step.m_Original = p_Original;
        const qint64 host = standInNumber(p_StandIn, "host", "");
        const qint64 user = host < 0 ? standInNumber(p_StandIn, "user", "") : -1;
        if (host >= kMadeUp || user >= kMadeUp) {
            step.m_Op = host >= 0 ? Lesson::Op::HostLine : Lesson::Op::UserLine;
            step.m_New = true;
            step.m_Index = int((host >= 0 ? host : user) - kMadeUp);
        } else if (host < 0 && user < 0 && (m_MadeUp > 0 || m_AddressMadeUp)) {
            // A stand-in of a shape of its own (a name of the DNS debug log, a directory's
            // name) may hold one made up here, in a form teach() cannot write again.
            miss();
            return;
        } else {
            step.m_Op = Lesson::Op::Line;
            step.m_Text = p_StandIn;
        }
        if (noteLine(line))
            m_pLesson->m_Steps.push_back(step);
        return;
    }
    if (m_pFrozen) {
        miss();
        return;
    }
    m_ListedLines.insert(line);
    addMapLine(p_StandIn, p_Original);
}

void PseudonymTable::listSpelling(const QByteArray &p_Original, const char *p_StandIn, int p_Size)
{
    if (base().m_ListedSpellings.contains(p_Original))
        return;
    if (m_pLesson) {
        // The spelling of an address: the stand-in is the last address's.
        if (m_AddressMadeUp) {
            miss();
            return;
        }
        if (m_pLesson->m_Spellings.contains(p_Original))
            return;
        m_pLesson->m_Spellings.insert(p_Original);
        Lesson::Step step;
        step.m_Op = Lesson::Op::Spelling;
        step.m_Text = QByteArray(p_StandIn, p_Size);
        step.m_Original = p_Original;
        m_pLesson->m_Steps.push_back(step);
        return;
    }
    if (m_pFrozen) {
        miss();
        return;
    }
    m_ListedSpellings.insert(p_Original);
    addMapLine(p_StandIn, p_Size, p_Original);
}

void PseudonymTable::addMapLine(const QByteArray &p_StandIn, const QByteArray &p_Original)
{
    addMapLine(p_StandIn.constData(), p_StandIn.size(), p_Original.constData(), p_Original.size());
}

void PseudonymTable::addMapLine(const char *p_StandIn, int p_Size, const QByteArray &p_Original)
{
    addMapLine(p_StandIn, p_Size, p_Original.constData(), p_Original.size());
}

void PseudonymTable::addMapLine(const char *p_StandIn, int p_Size, const char *p_Original, int p_OriginalSize)
{
    if (m_pLesson) {
        // Only the scanner's own lines come here: a domain host's spelling, whose stand-in is
        // the host's, the lines above being noted where they are asked for.
        Lesson::Step step;
        step.m_Text = QByteArray(p_StandIn, p_Size);
        step.m_Original = QByteArray(p_Original, p_OriginalSize);
        const qint64 host = standInNumber(step.m_Text, "host", (QByteArray(".") + StandIns::kDomain).constData());
        if (host >= 0) {
            step.m_Op = Lesson::Op::DomainLine;
            step.m_New = host >= kMadeUp;
            step.m_Index = int(step.m_New ? host - kMadeUp : host);
            step.m_Text = QByteArray();
        } else if (m_MadeUp > 0 || m_AddressMadeUp) {
            miss();
            return;
        } else {
            step.m_Op = Lesson::Op::Raw;
        }
        if (noteLine(QByteArray(p_StandIn, p_Size) + '\t' + step.m_Original))
            m_pLesson->m_Steps.push_back(step);
        return;
    }
    if (m_pFrozen) {
        miss();
        return;
    }
    const int at = m_Map.size();
    m_Map.resize(at + p_Size + p_OriginalSize + 2);
    char *line = m_Map.data() + at;
    std::memcpy(line, p_StandIn, size_t(p_Size));
    line[p_Size] = '\t';
    std::memcpy(line + p_Size + 1, p_Original, size_t(p_OriginalSize));
    line[p_Size + 1 + p_OriginalSize] = '\n';
}

void PseudonymTable::problem(const QString &p_Text)
{
    if (m_pFrozen) {
        miss();
        return;
    }
    if (!m_Problems.contains(p_Text))
        m_Problems << p_Text;
}

void PseudonymTable::prefetchIpv4(quint32 p_Address) const
{
    const PseudonymTable &table = base();
    if (!table.m_Ipv4Slots.isEmpty())
        __builtin_prefetch(table.m_Ipv4Slots.constData() + ipv4Slot(p_Address >> 8, table.m_Ipv4SlotBits));
}

void PseudonymTable::prefetchListed(int p_Net) const
{
    const PseudonymTable &table = base();
    if (p_Net >= 0 && p_Net < table.m_Ipv4Nets.size())
        __builtin_prefetch(table.m_Ipv4Nets.constData() + p_Net);
}
