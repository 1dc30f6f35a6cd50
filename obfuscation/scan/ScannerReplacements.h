#pragma once

// The scanner's replacements: what it writes for each kind of token, and how the map learns of it.
// Included by Scanner.h only.

template <typename Unit>
int Scanner<Unit>::applyIpv4(const Token &p_Token)
{
    const quint32 address = quint32(p_Token.m_Value);
    if (ObfuscationPolicy::keepsIpv4(address))
        return p_Token.m_End;
    m_Table.prefetchIpv4(address);
    // An address in m_OwnIpv4 is replaced even where it could pass for a version. Other kinds of
    // token, such as the dashed form, are not put to the version test at all.
    if (p_Token.m_Kind == Token::Ipv4 && !m_Names.m_OwnIpv4.contains(address) && keptAsVersion(p_Token))
        return p_Token.m_End;
    int net;
    quint32 standIn;
    char text[32];
    int size;
    const char separator = p_Token.m_Kind == Token::DashedIpv4 ? p_Token.m_Separator : '.';
    const bool inNetwork = m_Table.ipv4StandIn(address, &standIn, &net);
    m_Table.prefetchListed(net);
    if (inNetwork)
        size = AddressText::writeIpv4(text, standIn, separator);
    else
        size = m_Table.ipv4Fallback(net, address, text);
    // Written first: meanwhile the network's listed hosts come from memory.
    replace(p_Token.m_From, p_Token.m_To, text, size);
    // A plain dotted address can be listed by its number and network. Any other form is listed as
    // it was spelled, since the number alone does not tell how it stood in the text.
    if (p_Token.m_Kind == Token::Ipv4 && p_Token.m_Plain)
        m_Table.listIpv4(net, address, text, size);
    else
        m_Table.listSpelling(ascii(p_Token.m_From, p_Token.m_To), text, size);
    return p_Token.m_End;
}

template <typename Unit>
bool Scanner<Unit>::keptAsVersion(const Token &p_Token) const
{
    return m_Rules.m_KeptVersions.contains(quint32(p_Token.m_Value)) || versionWordBefore(p_Token.m_From, true);
}

template <typename Unit>
int Scanner<Unit>::applyMac(const Token &p_Token)
{
    if (ObfuscationPolicy::keepsMac(p_Token.m_Value))
        return p_Token.m_End;
    // Twelve digits and five separators fill this exactly, with no room for a terminator: the
    // length goes along in size.
    char text[17];
    // Cisco's dotted groups of four are written bare first, then dotted.
    const bool dotted = p_Token.m_Separator == '.';
    int size = AddressText::writeMac(text, m_Table.macStandIn(p_Token.m_Value), dotted ? 0 : p_Token.m_Separator,
                                     p_Token.m_Upper);
    if (dotted) {
        // The later dot goes in first, so that offset 4 still holds for the other: "aabbccddeeff"
        // becomes "aabbccdd.eeff", then "aabb.ccdd.eeff", and size grows from 12 to 14. The ranges
        // overlap, hence memmove.
        for (const int at : {8, 4}) {
            std::memmove(text + at + 1, text + at, size_t(size - at));
            text[at] = '.';
            ++size;
        }
    }
    m_Table.listSpelling(ascii(p_Token.m_From, p_Token.m_To), text, size);
    replace(p_Token.m_From, p_Token.m_To, text, size);
    return p_Token.m_End;
}

template <typename Unit>
int Scanner<Unit>::applyIpv6(const Token &p_Token)
{
    quint8 standIn[16];
    bool dottedTail = false;
    if (!m_Table.ipv6StandIn(p_Token.m_Bytes, standIn, &dottedTail))
        return p_Token.m_End;
    char text[64];
    const bool literal = p_Token.m_Kind == Token::Ipv6Literal;
    int size;
    if (p_Token.m_Separator == '.') {
        // Reverse DNS: every nibble, the last first.
        const char *digits = p_Token.m_Upper ? "0123456789ABCDEF" : "0123456789abcdef";
        size = 0;
        for (int i = 0; i < 32; ++i) {
            // Two steps share a byte, the low nibble first: a last byte of 0x1f comes out as
            // "f.1.". In all 32 digits and 31 dots, 63 of the 64 characters.
            const quint8 byte = standIn[15 - i / 2];
            text[size++] = digits[i % 2 ? byte >> 4 : byte & 0xF];
            if (i < 31)
                text[size++] = '.';
        }
    } else {
        size = AddressText::writeIpv6(text, standIn, dottedTail && !literal);
    }
    // The literal form has '-' where an address has ':', which is also why it gets no dotted tail
    // above.
    for (int i = 0; literal && i < size; ++i)
        text[i] = text[i] == ':' ? '-' : text[i];
    m_Table.listSpelling(ascii(p_Token.m_From, p_Token.m_To), text, size);
    replace(p_Token.m_From, p_Token.m_To, text, size);
    return p_Token.m_End;
}

template <typename Unit>
int Scanner<Unit>::applyInterfaceId(const Token &p_Token)
{
    if (!m_Names.m_Macs.contains(p_Token.m_Value))
        return -1;
    const quint64 standIn = m_Table.macStandIn(p_Token.m_Value);
    // The upper three bytes with the universal/local bit flipped, then ff-fe, then the lower
    // three: 00:11:22:33:44:55 gives 021122fffe334455, written below as "211:22ff:fe33:4455"
    // without leading zeros.
    const quint64 id = ((standIn >> 24) ^ 0x020000) << 40 | quint64(0xFFFE) << 24 | (standIn & 0xFFFFFF);
    bool upper = false;
    for (int i = p_Token.m_From; i < p_Token.m_To; ++i)
        upper = upper || (m_View.unit(i) >= 'A' && m_View.unit(i) <= 'F');
    QByteArray text;
    for (int group = 3; group >= 0; --group)
        text += QByteArray::number(quint16(id >> (16 * group)), 16) + (group ? ":" : "");
    if (upper)
        text = text.toUpper();
    m_Table.listSpelling(ascii(p_Token.m_From, p_Token.m_To), text.constData(), text.size());
    replace(p_Token.m_From, p_Token.m_To, text.constData(), text.size());
    return p_Token.m_End;
}

template <typename Unit>
int Scanner<Unit>::applyDomainDn(const Token &p_Token)
{
    QByteArray standIn = m_Names.m_DomainDnStandIns.at(p_Token.m_Domain);
    int comma = p_Token.m_From;
    while (comma < p_Token.m_To && m_View.unit(comma) != ',')
        ++comma;
    if (m_View.unit(comma + 1) == ' ')
        standIn.replace(",DC=", ", DC=");
    m_Table.listOnce(standIn, text(p_Token.m_From, p_Token.m_To).toUtf8());
    replace(p_Token.m_From, p_Token.m_To, standIn.constData(), standIn.size());
    return p_Token.m_End;
}

template <typename Unit>
int Scanner<Unit>::applyDomainHost(const Token &p_Token)
{
    const int start = p_Token.m_From;
    const int dot = p_Token.m_Dot;
    bool ascii = true;
    // Written over for every host: its room stays, so a host costs no allocation.
    m_LowerPrefix.resize(dot - start);
    char *lower = m_LowerPrefix.data();
    for (int i = start; i < dot; ++i) {
        lower[i - start] = char(CharClass::asciiLower(m_View.m_pText[i]));
        ascii = ascii && m_View.m_pText[i] < 0x80;
    }
    // An internationalised name is one host in any case and in every encoding.
    const QByteArray prefix = ascii ? m_LowerPrefix : KnownNames::fold(text(start, dot)).toUtf8();
    const QByteArray &domain = m_Names.m_Domains.at(p_Token.m_Domain);
    if (domain != m_Names.m_Domain) {
        // A known domain is no host of its parent: "corp.example" under "example".
        const QByteArray full = prefix + '.' + domain;
        if (m_Names.m_Domains.contains(full))
            return -1;
    }
    int index;
    // A host of the system's own domain is keyed by its prefix alone, one of another domain by its
    // full name, so "fs01" in two domains makes two hosts. Index 0 is kept for the system itself.
    if (domain == m_Names.m_Domain)
        index = m_Names.m_OwnHosts.contains(prefix) ? 0 : m_Table.domainHost(prefix);
    else if (m_Names.m_Domain.isEmpty() && m_Names.m_OwnHosts.contains(prefix.split('.').first()))
        index = 0; // where the system names no domain of its own (a workgroup), its name under a named one
    else
        index = m_Table.domainHost(prefix + '.' + domain);
    QVector<QByteArray> &seenSpellings = m_Table.domainHostSeen(index);
    const QByteArray &standIn = m_Table.domainHostStandIn(index);
    if (!ascii) {
        const QByteArray spelling = text(start, p_Token.m_To).toUtf8();
        if (!seenSpellings.contains(spelling)) {
            // If the table keeps no spellings, the list does not grow here, and a spelling met
            // again adds its map line again.
            if (m_Table.keepsSpellings())
                seenSpellings.append(spelling);
            m_Table.addMapLine(standIn.constData(), standIn.size(), spelling);
        }
    } else if (!seen(seenSpellings, start, p_Token.m_To)) {
        const QByteArray spelling = this->ascii(start, p_Token.m_To);
        if (m_Table.keepsSpellings())
            seenSpellings.append(spelling);
        m_Table.addMapLine(standIn.constData(), standIn.size(), spelling);
    }
    replace(start, p_Token.m_To, standIn.constData(), standIn.size());
    return p_Token.m_End;
}

// Looks for MACs at any offset in a longer run of hex pairs, such as a DHCP client id. A group and
// its separator take three units, so the separators after the second and sixth groups stand at 5
// and 17. A start in the middle of a run is turned down.
template <typename Unit>
int Scanner<Unit>::macInRun(int p_Start, int p_Separator)
{
    // Seven groups at least: "08:00:01" goes by at a glance.
    if (m_View.unit(p_Start + 17) != p_Separator || m_View.unit(p_Start + 5) != p_Separator
        || (m_View.unit(p_Start - 1) == p_Separator && Recognise::continuesHexRun(m_View, p_Start - 1)))
        return -1;
    quint8 bytes[64];
    int end;
    const int count = Recognise::pairRun(m_View, p_Start, p_Separator, bytes, 64, &end);
    // The count may be larger than the room in bytes; such a run is left as it is.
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
        // A DHCPv6 DUID tells by its head that a MAC follows: type 1 has a time before it (2 + 2 +
        // 4 + 6 = 14 bytes, MAC at 8), type 3 has none (10 bytes, MAC at 4). This MAC is replaced
        // even if it is not a known one.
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
                // Eight groups are more than writeMac() can write at once, so they go out as five,
                // up to and including ff-fe, and then three.
                writeMacAt(p_Start + 3 * at, (standIn >> 24 ^ 0x020000) << 16 | 0xFFFE, p_Separator, 5);
                writeMacAt(p_Start + 3 * (at + 5), standIn & 0xFFFFFF, p_Separator, 3);
                any = true;
                at += 8;
                continue;
            }
        }
        // On by one group, not six, as a MAC may begin at any of them.
        ++at;
    }
    return any ? end : -1;
}

template <typename Unit>
void Scanner<Unit>::writeMacAt(int p_At, quint64 p_Value, int p_Separator, int p_Groups)
{
    bool upper = false;
    for (int i = p_At; i < p_At + 3 * p_Groups - 1; ++i)
        upper = upper || (m_View.unit(i) >= 'A' && m_View.unit(i) <= 'F');
    // The groups are written as the first ones of a MAC, and only they are used.
    char text[17];
    // With three groups 0x334455 is shifted by 24 bits and written as "33:44:55:00:00:00", of
    // which the first 8 characters are used.
    AddressText::writeMac(text, p_Value << (8 * (6 - p_Groups)), char(p_Separator), upper);
    const int size = 3 * p_Groups - 1;
    m_Table.listSpelling(ascii(p_At, p_At + size), text, size);
    replace(p_At, p_At + size, text, size);
}

template <typename Unit>
int Scanner<Unit>::applyShortHost(const Token &p_Token)
{
    // The start of this text has been dealt with already, so it is not replaced a second time.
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

template <typename Unit>
int Scanner<Unit>::applyUser(const Token &p_Token)
{
    if (p_Token.m_From < m_Copied) {
        // A local part that reaches back into a name replaced already: what follows that name
        // is still a user's.
        Token rest = p_Token;
        // The rest begins at m_Copied or later, so the call below does not come back to this
        // branch. Separators left over from the replaced name are skipped, and if nothing else
        // remains the token is done.
        rest.m_From = m_Copied;
        while (rest.m_From < rest.m_To && !(m_View.classAt(rest.m_From) & CharClass::kAlnum))
            ++rest.m_From;
        return rest.m_From < rest.m_To ? applyUser(rest) : p_Token.m_End;
    }
    int done;
    if ((m_View.classAt(p_Token.m_From) & CharClass::kNameFirst) && (done = names(p_Token.m_From)) >= 0)
        return done; // a known name, in whichever code page it is spelled
    const QString name = text(p_Token.m_From, p_Token.m_To);
    if (ObfuscationPolicy::isStopWord(name))
        return p_Token.m_End;
    // "j.doe%2Btag" in URL-encoded text is the user "j.doe+tag" is elsewhere.
    const bool escaped = name.contains(QLatin1Char('%'));
    const QString folded = KnownNames::fold(escaped ? QUrl::fromPercentEncoding(name.toUtf8()) : name);
    const QByteArray standIn = folded == m_Names.m_UserName || m_Names.isOwnShortName(folded)
                                   ? StandIns::user(0)
                                   : m_Table.userStandIn(folded);
    // The map gets the name as it stood in the text, not the folded key.
    m_Table.listOnce(standIn, name.toUtf8());
    replace(p_Token.m_From, p_Token.m_To, standIn.constData(), standIn.size());
    return p_Token.m_End;
}
