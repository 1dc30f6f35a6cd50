#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVector>

class PseudonymTable;
class QTextCodec;
struct ObfuscationNames;

// The names known before the texts are read (the machine's names, its domains, the user's name,
// its MACs, the customer's words), in every spelling they take in 8-bit and in UTF-16 text, each
// tied to its stand-in; and what the recognisers of names by their shape need to know.
class KnownNames
{
public:
    KnownNames(const ObfuscationNames &p_Names, PseudonymTable &p_Table);

    // A name as it is spelled in 8-bit text: its lower-case and upper-case spellings, of one size.
    struct ByteForm
    {
        QByteArray m_Lower;
        QByteArray m_Upper;
        int m_Name = 0; // index in the table
        QTextCodec *m_pCodec = nullptr;
        QVector<QByteArray> m_Seen;
        // Its first three bytes with bit 0x20 set, as a quick first look, and which of them count.
        quint32 m_Head = 0;
        quint32 m_HeadMask = 0;
        // Whether bit 0x20 folds the head's two spellings alike (not so for every alphabet in UTF-8).
        bool m_HeadExact = true;
    };
    // A name in UTF-16, case-folded.
    struct UnitForm
    {
        QString m_Lower;
        int m_Name = 0;
        QVector<QString> m_Seen;
    };

    // Folds the letter case of one UTF-16 unit as the names' forms are folded.
    static uint fold(uint p_Unit);
    static QString fold(const QString &p_Text);
    // 8-bit text that is no UTF-8 (a name found in it), read in the first code page read that calls
    // each of its bytes beyond ASCII a letter or digit ("j\x94nsson" is "jönsson" in the OEM code
    // page 850), else as Latin-1.
    static QString decodeEightBit(const QByteArray &p_Bytes);
    // Whether p_Folded is an 8.3 short name ("mkalva~1") that Windows makes of the user's name.
    bool isOwnShortName(const QString &p_Folded) const;

    QVector<ByteForm> m_ByteForms; // longest first
    QVector<int> m_FormsByFirst[256]; // the byte forms that may begin with a byte, longest first
    QVector<UnitForm> m_UnitForms; // longest first
    quint16 m_Classes[256];        // character classes, with the units a name may begin with
    // The first two bytes of every name in 8-bit text as a set, bit (first | 0x20) | (second | 0x20) << 8:
    // where the pair is not in it, no name begins.
    quint64 m_NamePairs[1024] = {};
    bool pairMayBeginName(uint p_First, uint p_Second) const
    {
        const uint key = (p_First | 0x20) | (p_Second | 0x20) << 8;
        return (m_NamePairs[key >> 6] >> (key & 63)) & 1;
    }
    QVector<ushort> m_NameFirstUnits; // non-ASCII UTF-16 units a name may begin with
    quint64 m_HighWords[2] = {};      // bytes >= 0x80 that are letters or digits in every 8-bit code page read

    // A host or user name learned from the texts, a known name from now on with the stand-in it got;
    // false for what ObfuscationPolicy::isLearnable() refuses, or one known already. refinish() once after them.
    bool addLearnedName(const QString &p_Text, const QByteArray &p_StandIn);
    void refinish();

    // The DNS domains whose hosts are replaced, lower case, longest first; m_Domain is the machine's.
    QVector<QByteArray> m_Domains;
    QByteArray m_Domain;
    QVector<QByteArray> m_OwnHosts;   // this machine's host labels, lower case
    QVector<QString> m_DomainLabels;  // folded: the NetBIOS domain and every domain's first label (DOMAIN\user)
    QVector<QByteArray> m_NetbiosLabels; // the NetBIOS domain, lower case, where it is ASCII (user@DOMAIN)
    QString m_UserName;               // folded
    // The DC= parts of every domain, lower case without blanks, longest first, and their stand-ins.
    QVector<QByteArray> m_DomainDns;
    QVector<QByteArray> m_DomainDnStandIns;
    QSet<quint32> m_OwnIpv4; // the machine's own adapters' IPv4 addresses: never kept as a version
    QVector<quint64> m_Macs; // the machine's own

private:
    void addName(const QString &p_Text, const QByteArray &p_StandIn, bool p_EvenCommon = false);
    void addByteForms(const QString &p_Text, int p_Index);
    void addDomain(const QString &p_Domain, const QByteArray &p_StandIn);
    void addMac(quint64 p_Mac);
    void finish();

    PseudonymTable &m_Table;
};
