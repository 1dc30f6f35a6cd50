#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class QTextCodec;

// What is known of the machine before collection starts.
struct ObfuscationNames
{
    QStringList m_HostNames; // the machine's own names: NetBIOS, DNS host name, fully qualified name, physical forms (empty ones ignored)
    QString m_DnsDomain;     // the machine's DNS domain, may be empty
    QString m_UserName;      // the current user's name, may be empty
    QString m_NetbiosDomain;           // the machine's NetBIOS domain (as in CORP\user), may be empty
    QVector<quint64> m_Macs;           // the machine's own adapters' MAC addresses, 48-bit values
    QStringList m_Addresses;           // the machine's own adapters' IPv4/IPv6 addresses, as text
    QStringList m_Words;               // the customer's own words or phrases, each replaced by word1, word2, ...
    QStringList m_ExtraDomains;        // further DNS domains whose hosts are replaced like the machine's domain's
};

// Replaces the machine's names, other hosts of its domain, IP and MAC addresses and the user name
// in the texts of one support package by stand-ins. The same original always gets the same
// stand-in, across every call, so the package keeps its relationships; the map back to the
// originals stays with the customer. One thread at a time.
class Obfuscator
{
public:
    explicit Obfuscator(const ObfuscationNames &p_Names);

    Obfuscator(const Obfuscator &) = delete;
    Obfuscator &operator=(const Obfuscator &) = delete;

    // Text in an 8-bit encoding that is ASCII-compatible (ASCII, UTF-8, or a Windows ANSI code page).
    QByteArray obfuscate(const QByteArray &p_Text);
    // UTF-16 text (QString).
    QString obfuscate(const QString &p_Text);
    // One line per original and its stand-in: "<stand-in>\t<original>\n", UTF-8, in the order the
    // stand-ins were first given out. Never contains anything else.
    QByteArray mapText() const;

    // A dotted version found by the file-version or OS report: kept wherever it stands.
    void keepVersion(const QString &p_Version);
    // Something cannot be replaced as promised (e.g. stand-in ranges ran out); the collector writes
    // these lines to ombrino\error.txt at the end of the run. Empty while all went well.
    QStringList problems() const;

private:
    friend class ObfuscatingStream;
    template <typename Unit>
    class Scanner;

    // What the text before a piece tells the version rule: whether, read backwards from its end,
    // it is blanks and then a version word, with room for one ':' or '=' (m_SkipsNumber) or with
    // that separator already behind (m_SkipsNumberAfterSeparator).
    struct Lookback
    {
        bool m_SkipsNumber = false;
        bool m_SkipsNumberAfterSeparator = false;
    };

    // Scans p_Text from p_Begin (what lies before is look-back only) and appends the result to
    // p_Out. Tokens that begin before p_Limit are handled; unless p_Final, a name that might go on
    // past the end of p_Text is left for later. Returns where the output ends.
    int scanBytes(const QByteArray &p_Text, int p_Begin, int p_Limit, bool p_Final, Lookback &p_Lookback,
                  QByteArray &p_Out);
    int scanUnits(const QString &p_Text, int p_Begin, int p_Limit, bool p_Final, Lookback &p_Lookback,
                  QString &p_Out);

    struct Name
    {
        QString m_Text;
        QByteArray m_StandIn;
        QVector<QByteArray> m_Listed; // spellings (UTF-8) already in the map
    };
    // A name as it is spelled in 8-bit text, ASCII letters in lower case.
    struct ByteForm
    {
        QByteArray m_Lower;
        int m_Name = 0;
        QTextCodec *m_pCodec = nullptr;
        QVector<QByteArray> m_Seen;
    };
    struct UnitForm
    {
        QString m_Lower;
        int m_Name = 0;
        QVector<QString> m_Seen;
    };
    struct Ipv4Net
    {
        quint32 m_Network = 0;    // address >> 8
        quint32 m_StandIn = 0;    // the stand-in network, address >> 8
        quint32 m_Listed[8] = {}; // hosts whose plain spelling is in the map
    };
    struct DomainHost
    {
        QByteArray m_StandIn;
        QVector<QByteArray> m_Seen;
    };

    void addName(const QString &p_Text, const QByteArray &p_StandIn);
    void listName(int p_Name, const QString &p_Spelling);
    void listSpelling(const QByteArray &p_Original, const char *p_StandIn, int p_Size);
    void addMapLine(const char *p_StandIn, int p_Size, const QByteArray &p_Original);
    void addMapLine(const char *p_StandIn, int p_Size, const char *p_Original, int p_OriginalSize);

    static bool keepsIpv4(quint32 p_Address);
    quint32 ipv4StandIn(quint32 p_Address, int *p_pNet);
    void listIpv4(int p_Net, quint32 p_Address, quint32 p_StandIn);
    quint64 macStandIn(quint64 p_Mac);
    // False when the address is kept as it is; p_pDottedTail tells to write the last 32 bits dotted.
    bool ipv6StandIn(const quint8 *p_Address, quint8 *p_StandIn, bool *p_pDottedTail);
    int domainHost(const QByteArray &p_LowerPrefix); // index into m_DomainHosts; 0 is this machine

    QVector<Name> m_Names;
    QVector<ByteForm> m_ByteForms; // longest first
    QVector<UnitForm> m_UnitForms; // longest first
    quint16 m_Classes[256];        // character classes, with the units a name may begin with
    // The first two bytes of each name in 8-bit text with bit 0x20 set (which folds letter case),
    // 0 for a name of one byte: a coarse filter for where to look more closely.
    QVector<QPair<uchar, uchar>> m_NamePrefixes;
    QVector<ushort> m_NameFirstUnits; // non-ASCII UTF-16 units a name may begin with

    QByteArray m_Domain;            // lower case; empty when other hosts of the domain are not looked for
    QVector<QByteArray> m_OwnHosts; // this machine's host labels, lower case
    QHash<QByteArray, int> m_DomainHostIndex;
    QVector<DomainHost> m_DomainHosts;

    // Open addressing over m_Ipv4Nets (index + 1, 0 for free): a log may hold tens of thousands of
    // networks, and this look-up is on the path of every address.
    QVector<int> m_Ipv4Slots;
    QVector<Ipv4Net> m_Ipv4Nets;
    QHash<quint64, quint32> m_Ipv6NetIndex;
    QHash<quint64, quint64> m_Macs;
    QSet<QByteArray> m_ListedSpellings; // addresses in the map other than plain IPv4

    QByteArray m_Map;
    QStringList m_KeptVersions;
};

// Streams a whole entry through the obfuscator in pieces of any size, never holding the whole entry
// in memory. The entry's encoding is decided from its first bytes: a UTF-16LE byte-order mark means
// UTF-16LE (kept in front), anything else 8-bit text. The result equals obfuscate() of the whole
// entry however it is cut.
class ObfuscatingStream
{
public:
    explicit ObfuscatingStream(Obfuscator &p_Obfuscator);

    // Returns the obfuscated bytes that are ready.
    QByteArray feed(const QByteArray &p_Piece);
    // The rest.
    QByteArray finish();

private:
    enum class Encoding { Unknown, Bytes, Utf16 };

    QByteArray processBytes(bool p_Final);
    QByteArray processUnits(bool p_Final);
    void appendUnits(const char *p_Data, int p_Size);

    Obfuscator &m_Obfuscator;
    Encoding m_Encoding = Encoding::Unknown;
    // Look-back context (m_Context units) followed by what is not processed yet.
    QByteArray m_Bytes;
    QString m_Units;
    int m_Context = 0;
    int m_Searched = 0; // no place to cut before this position
    bool m_HasOddByte = false;
    char m_OddByte = 0;
    Obfuscator::Lookback m_Lookback;
};
