#pragma once

#include "ByteFinder.h"
#include "TextEncoding.h"
#include "TextFilter.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <bitset>
#include <functional>
#include <utility>
#include <vector>

struct ObfuscationNames;

// A second look at every entry after it was obfuscated, sharing nothing with the scanner. The
// identifiers the tool knows exactly (the machine's names, its DNS and NetBIOS domains, the user,
// its own addresses and MACs, the customer's words) are searched for as plain strings, in UTF-8,
// Windows-1252, UTF-16LE and UTF-16BE, in any letter case, also where percent-escapes spell them,
// and inside longer words; names shorter than kShortestInWord or common words only as whole words,
// addresses and MACs only as whole tokens. What is found is replaced by the identifier's stand-in.
// Besides, it counts the IPv4 and IPv6 addresses and MACs that are neither a stand-in nor of a
// class that is kept: what slipped past both. Counts only, by entry and kind, never a value.
class ResidualCheck
{
public:
    static constexpr int kShortestInWord = 5;

    enum Kind { HostName, DomainName, NetbiosDomain, UserName, OwnAddress, OwnMac, CustomerWord, Address, MacAddress,
                KindCount };
    // Of what the check learns from the map, names of letters and digits alone are looked up word by
    // word, and addresses and MACs token by token by their value, however many; names with other
    // characters ("web-01", "Jan Sorensen") are searched for as strings, also inside longer words,
    // the first so many; the rest, where they are words joined by '.', '-', '_', '~', '\'' or a
    // blank, as whole words by their first word.
    static constexpr int kLearnedStrings = 64;
    enum Unknown { Ipv4, Ipv6, Mac, UnknownCount };
    struct Counts
    {
        std::array<int, KindCount> m_Found = {};
        std::array<int, UnknownCount> m_Unknown = {};
        // Of the pass that counts, so that passes on many threads share nothing they change: where
        // the last word pass found encoded forms other than '%', in order; with m_Frozen no stand-in
        // is asked for that was not given yet (m_Missed then tells that one was needed).
        QVector<int> m_Escapes;
        bool m_Frozen = false;
        bool m_Missed = false;
        void add(const Counts &p_Other);
    };

    // Gives an identifier's stand-in, spelled as p_Identifier is; asked once for each spelling, when
    // it is first found. An empty answer or the identifier itself: the kind's own stand-in is used.
    using StandInOf = std::function<QByteArray(const QString &p_Identifier)>;
    // Whether a dotted IPv4 value is a version the run keeps.
    using IsKeptVersion = std::function<bool(quint32 p_Address)>;

    ResidualCheck(const ObfuscationNames &p_Names, StandInOf p_StandInOf, IsKeptVersion p_IsKeptVersion);

    bool isEmpty() const { return m_Patterns.isEmpty() && m_WordsNarrow.isEmpty() && m_Base64.isEmpty(); }

    // What the obfuscator learned while it read the texts: the map's lines ("<stand-in>\t<original>")
    // from p_From on, each original searched for from now on like the names known before, with the
    // stand-in the map gives it. Returns where the lines read end.
    int learn(const QByteArray &p_Map, int p_From);

    // How the text is written: 8-bit (m_Unit 1), or UTF-16 in one byte order whose units begin at
    // even offsets when m_Odd is false.
    struct Layout
    {
        int m_Unit = 0; // 0 while unknown
        bool m_BigEndian = false;
        bool m_Odd = false;
    };

    // One entry's data, in pieces of any size; its encoding is p_Encoding where that was told of
    // the file, else told from its first bytes.
    class Stream : public TextFilter
    {
    public:
        Stream(ResidualCheck &p_Check, const QString &p_Entry, const TextEncoding::Guess *p_Encoding = nullptr);
        QByteArray feed(const QByteArray &p_Piece) override;
        // The rest; records the entry's counts.
        QByteArray finish() override;
        // A block of an entry rather than the whole: finish() leaves its counts to the caller, and
        // with p_Frozen the check runs beside others on other threads and gives no stand-in that
        // was not given yet (missed() then says so, and what it gave is void).
        void setBlock(bool p_Frozen);
        const Counts &counts() const { return m_Counts; }
        bool missed() const { return m_Counts.m_Missed; }

    private:
        QByteArray process(bool p_Final);

        ResidualCheck &m_Check;
        QString m_Entry;
        QByteArray m_Text; // m_Context bytes already passed on, then what is not
        int m_Context = 0;
        qint64 m_Offset = 0; // of m_Text's first byte in the entry
        Layout m_Layout;
        Layout m_Told; // as handed over; m_Unit 0 when it was not
        QByteArray m_Written; // the end of what went out, for counting addresses
        int m_CountFrom = 0;  // where in m_Written counting goes on
        Counts m_Counts;
        bool m_Records = true;
    };

    // Whole data at once; records the counts under p_Entry.
    QByteArray check(const QByteArray &p_Data, const QString &p_Entry);
    // An entry's name; records the counts under the name it returns.
    QString checkName(const QString &p_Name);

    // false: the search goes byte by byte, as on a processor without SSSE3 (for tests).
    void setWideSearch(bool p_Wide);
    // From now on streams set to frozen blocks may run on many threads at once, while nothing else
    // is called: what they read through non-const access is made unshared here, on this thread.
    void freeze();

    // One line per entry and kind: what was replaced and what slipped, as counts.
    QStringList lines() const;
    // How many known identifiers it found and replaced, over all entries and kinds.
    int replacedCount() const;
    // The counts of an entry checked block by block, once for the whole entry.
    void record(const QString &p_Entry, const Counts &p_Counts);

private:
    struct Pattern
    {
        QByteArray m_Lower; // ASCII letters in lower case
        int m_Identifier = 0;
        int m_Anchor = 0;   // the offset of the byte looked for: its rarest character
        int m_Unit = 1;     // 1, or 2 for UTF-16
        bool m_BigEndian = false;
        bool m_WholeWord = false;
        bool m_Address = false;
        bool m_RunEnd = false; // also at the end of a longer run of hex digits (a DUID's MAC)
    };
    struct Identifier
    {
        QString m_Spelling;
        Kind m_Kind = HostName;
        QByteArray m_StandIn; // UTF-8, filled in when first found
    };

    // Returns the identifier's index, or -1 where it is known already or empty.
    int addIdentifier(const QString &p_Text, Kind p_Kind, bool p_WholeWord, bool p_Address = false,
                      bool p_RunEnd = false);
    void learnLine(const QByteArray &p_StandIn, const QString &p_Original);
    // An IPv4 address is handed back in *p_pIpv4 (original, stand-in) for the caller to insert:
    // many at once, their slots fetched ahead.
    void learnAddress(const char *p_StandIn, int p_StandInSize, const char *p_Original, int p_OriginalSize,
                      std::pair<quint32, quint32> *p_pIpv4);
    // Returns whether p_Text was taken as a name of joined words.
    bool addJoined(const QString &p_Text, Kind p_Kind, const QByteArray &p_StandIn);
    void addPattern(const QByteArray &p_Bytes, int p_Identifier, int p_Unit, bool p_BigEndian, bool p_WholeWord,
                    bool p_Address, bool p_RunEnd = false);
    int matchAt(const QByteArray &p_Text, int p_At, const Pattern &p_Pattern) const;
    bool boundaryAt(const QByteArray &p_Text, int p_At, const Pattern &p_Pattern, bool p_After) const;
    QByteArray standIn(const Pattern &p_Pattern, Counts &p_Counts);
    QByteArray learnedAddress(const char *p_Token, int p_Size, bool p_Prefixed, int *p_pUsed, Kind *p_pKind) const;
    // The base64 spellings of a name, looked for in words that mix small and capital letters.
    void addBase64(const QString &p_Text, int p_Identifier);
    // Replaces the learned words that begin in [p_From, p_Limit) of p_Text in place; returns where
    // the replaced text ends, or before a word that may go on past the text's end unless p_Final.
    int replaceWords(QByteArray &p_Text, int p_From, int p_Limit, const Layout &p_Layout, bool p_Final,
                     Counts &p_Counts);
    // Handles what begins in [p_From, p_Limit) and appends the result to p_Out; returns where the
    // handled text ends.
    int scan(const QByteArray &p_Text, int p_From, int p_Limit, const Layout &p_Layout, QByteArray &p_Out,
             Counts &p_Counts);
    static Layout layoutOf(const TextEncoding::Guess &p_Guess);
    void countUnknown(const QByteArray &p_Text, int p_From, int p_Limit, bool p_Wide, Counts &p_Counts) const;
    // The UTF-16 runs in 8-bit text, at either alignment, checked as UTF-16LE.
    QByteArray wideRuns(const QByteArray &p_Text, Counts &p_Counts);

    StandInOf m_StandInOf;
    IsKeptVersion m_IsKeptVersion;
    QVector<Identifier> m_Identifiers;
    QSet<QString> m_Known; // the identifiers' spellings, case-folded
    QVector<Pattern> m_Patterns;
    QSet<QByteArray> m_PatternKeys; // the unit's size and the folded bytes of each pattern
    // By layout (8-bit, UTF-16LE, UTF-16BE): the patterns whose anchor byte (lower case) it is, and
    // the bytes that are an anchor in either case, and '%' for escapes.
    // By layout, the patterns by their anchor (lower case) with the unit before it, with the unit
    // after it, or alone: where many names are known, a stop tries only the patterns of its pair.
    std::array<std::vector<QVector<int>>, 3> m_ByPairBefore; // 65536 each once a pair is in
    std::array<std::vector<QVector<int>>, 3> m_ByPairAfter;
    std::array<std::array<QVector<int>, 256>, 3> m_ByAnchor;
    std::array<std::array<bool, 256>, 3> m_IsAnchor = {};
    std::array<ByteFinder, 3> m_AnchorFinder;
    // By layout, the anchor (lower case) with the unit before it, and with the unit after it, of the
    // patterns, so that most stops at an anchor end without trying a pattern; and the anchors of
    // patterns one unit long, which have neither.
    std::array<std::bitset<65536>, 3> m_PairBefore;
    std::array<std::bitset<65536>, 3> m_PairAfter;
    std::array<std::array<bool, 256>, 3> m_Unpaired = {};
    std::array<QVector<int>, 256> m_ByFirst;  // the 8-bit patterns whose first byte it is (none in base64)
    int m_Longest = 0;
    bool m_Wide = true;
    int m_LearnedStrings = 0;
    // The learned addresses and MACs by their value, with their stand-ins' values (an IPv6 one as
    // the map writes it); the machine's own MACs, which are searched for as strings.
    // A package may teach hundreds of thousands: flat tables, open addressing; key 0 marks a free
    // slot (0.0.0.0 and the MAC of zeros are kept, never learned).
    template <typename Value>
    class ValueTable
    {
    public:
        bool isEmpty() const { return m_Count == 0; }
        void insert(Value p_Key, Value p_Value);
        // The value, or 0 where the key is not in.
        Value value(Value p_Key) const;
        // Asks the processor for the key's first slot, ahead of an insert().
        void prefetch(Value p_Key) const
        {
            if (!m_Slots.empty())
                __builtin_prefetch(&m_Slots[slotOf(p_Key)], 1);
        }

    private:
        size_t slotOf(Value p_Key) const { return size_t(quint64(p_Key) * 0x9E3779B97F4A7C15ull >> 24) & (m_Slots.size() - 1); }
        // Key and value side by side: a lookup or an insert touches one cache line.
        struct Slot
        {
            Value m_Key;
            Value m_Value;
        };
        std::vector<Slot> m_Slots;
        int m_Count = 0;
    };
    ValueTable<quint32> m_LearnedIpv4;
    ValueTable<quint64> m_LearnedMacs;
    QHash<QByteArray, QByteArray> m_LearnedIpv6; // by the address's 16 bytes
    QSet<quint64> m_OwnMacs;
    QSet<quint32> m_OwnIpv4;
    // The learned words, folded: by their UTF-8 bytes (small letters, and capitals with ASCII
    // folded), and by their UTF-16 units; the identifier's index.
    QHash<QByteArray, int> m_WordsNarrow;
    QHash<QString, int> m_WordsWide;
    // The base64 spellings of the names (18 fixed strings each), by their first six characters.
    QVector<QPair<QByteArray, int>> m_Base64; // the spelling, the identifier's index
    QSet<QByteArray> m_Base64Known;
    QHash<quint64, QVector<int>> m_Base64ByHead;
    std::bitset<65536> m_Base64Pairs; // their first two characters
    int m_LongestWord = 0;
    // The names of joined words, by their first word's keys as in m_WordsNarrow and m_WordsWide;
    // each with its folded UTF-8 spellings and its small letters in UTF-16.
    struct Joined
    {
        QByteArray m_Narrow[2];
        QString m_Wide;
        int m_Identifier = 0;
    };
    QVector<Joined> m_Joined;
    QHash<QByteArray, QVector<int>> m_JoinedNarrow;
    QHash<QString, QVector<int>> m_JoinedWide;
    int m_LongestJoined = 0; // in bytes of UTF-16
    static constexpr int kLongestWord = 128;
    std::bitset<kLongestWord + 1> m_WordLengths; // in UTF-8 bytes and in UTF-16 units
    std::array<bool, 256> m_WordFirst = {};     // the first bytes of the words' folded UTF-8
    std::bitset<65536> m_WordPairs;             // and their first two (the second 0 for one byte)
    QVector<QPair<QString, Counts>> m_Entries;
};
