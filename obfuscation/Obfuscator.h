#pragma once

#include "StageOne.h"
#include "ResidualCheck.h"
#include "TextEncoding.h"

#include <QByteArray>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class KnownNames;
class PseudonymTable;
class ResidualCheck;
struct ScanLookback;
namespace Shape
{
struct Probe;
}
namespace FieldShapes
{
struct Context;
enum class Holds : quint8;
} // namespace FieldShapes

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

// Replaces the machine's names, other hosts of its domain, IP and MAC addresses and user names
// in the texts of one support package by stand-ins. The same original always gets the same
// stand-in, across every call, so the package keeps its relationships; the map back to the
// originals stays with the customer. One thread at a time.
class Obfuscator
{
public:
    explicit Obfuscator(const ObfuscationNames &p_Names);
    ~Obfuscator();

    Obfuscator(const Obfuscator &) = delete;
    Obfuscator &operator=(const Obfuscator &) = delete;

    // Text in an 8-bit encoding that is ASCII-compatible (ASCII, UTF-8, or a Windows code page).
    QByteArray obfuscate(const QByteArray &p_Text);
    // UTF-16 text (QString).
    QString obfuscate(const QString &p_Text);
    // The learning pass: reads a text only to learn the names and addresses it holds, giving their
    // stand-ins in the order read, as obfuscate() would; nothing is written. (An ObfuscatingStream
    // without an entry name whose output is dropped learns the same from a file in pieces.)
    void learn(const QByteArray &p_Text);
    void learn(const QString &p_Text);
    // Ends the learning pass: every host and user name learned so far is from now on replaced as a
    // whole word wherever it stands, also where no shape tells it ("from fs01 user jsorensen ok");
    // the common and product words are never among them.
    void replaceLearnedEverywhere();

    // Ends the learning pass as replaceLearnedEverywhere() does and freezes what was learned: from
    // then on replaceBlock() with p_Frozen may run on many threads at once, sharing the table, while
    // nothing else is called; the frozen calls change nothing.
    void freeze();
    // A block of an entry's text for replaceBlock(): its bytes follow m_Context bytes of the text
    // before it (at most kBlockContext, whole units), look-back only.
    struct Block
    {
        int m_Context = 0;
        TextEncoding::Guess m_Encoding; // the entry's
        bool m_First = false;           // the entry's first block, which begins with its mark
        // Learning only: bytes at the text's end after the block, the lines that follow it, which
        // the scan may read (a table's header is told by the lines under it) but does not learn from.
        int m_Ahead = 0;
        QString m_StoredName;           // the entry's name as stored, for the residual check
    };
    static constexpr int kBlockContext = 128;
    // Replaces a block of an entry's text cut where ObfuscatingStream::blockCut() says, then passes
    // it through the residual check, whose counts are added to p_Counts; p_Text becomes the block's
    // result, without the context. The result depends on the block and the table alone, so the
    // blocks of an entry may be replaced in any order. With p_Frozen false where the block needs
    // what the learning did not give (a stand-in, a line of the map): p_Text is then unchanged or
    // empty, and the block is for the owner's thread, where p_Frozen false gives what it needs,
    // in its turn, from its text again.
    bool replaceBlock(QByteArray &p_Text, const Block &p_Block, bool p_Frozen, ResidualCheck::Counts &p_Counts);
    // Learning on many threads, block by block (cut as for replaceBlock(), m_StoredName unused),
    // which gives the table and the map exactly what learning the entries through a stream gives:
    // a block is studied on any thread against a snapshot of what was known when it was handed
    // out, and what it teaches is taken here in block order. What the lines before a block told of
    // named fields is carried from block to block by the caller.
    struct Lesson;
    // A snapshot of what is known now, for study().
    std::shared_ptr<const PseudonymTable> learningBase();
    // About how many bytes learningBase() costs, for how seldom to take one.
    qint64 learningBaseCost() const;
    // What learning p_Text would teach, recorded against p_Base, the lines before taken to have
    // told p_Fields. On any thread, while this obfuscator is used for nothing but learningBase(),
    // study() and teach().
    std::shared_ptr<Lesson> study(const QByteArray &p_Text, const Block &p_Block, const FieldShapes::Context &p_Fields,
                                  const std::shared_ptr<const PseudonymTable> &p_Base);
    // In block order: takes what a block's lesson teaches, and p_Fields becomes what its lines
    // told. False, with nothing taken, where the lesson is void (the block met what a lesson
    // cannot hold, or the lines before it told other than it took): the block is then for
    // learnBlock(), once no study() runs.
    bool teach(const Lesson &p_Lesson, FieldShapes::Context &p_Fields);
    // Whether two blocks' lines before tell the same of named fields.
    static bool sameFields(const FieldShapes::Context &p_A, const FieldShapes::Context &p_B);
    // Learns from a block here, as a stream learns from that part of its entry; p_Fields as above.
    void learnBlock(const QByteArray &p_Text, const Block &p_Block, FieldShapes::Context &p_Fields);

    // A residual check of the part of an entry that is not replaced block by block, counting for
    // the caller (ResidualCheck::Stream::setBlock); null where the check knows nothing to look for.
    std::unique_ptr<ResidualCheck::Stream> residualStream(const QString &p_StoredName,
                                                          const TextEncoding::Guess *p_Encoding);
    // The counts of an entry's blocks, for ombrino\error.txt.
    void recordResidual(const QString &p_StoredName, const ResidualCheck::Counts &p_Counts);

    // An entry's name: obfuscated, then passed through the residual check, which counts what it
    // finds under the name it returns.
    QString obfuscateEntryName(const QString &p_EntryName);

    // One line per original and its stand-in: "<stand-in>\t<original>\n", UTF-8, in the order the
    // stand-ins were first given out. Never contains anything else.
    QByteArray mapText() const;

    // A dotted version found by the file-version or OS report: kept wherever it stands.
    void keepVersion(const QString &p_Version);
    // Something cannot be replaced as promised (e.g. stand-in ranges ran out), or the residual check
    // found a known identifier or an address that slipped (counts by entry and kind, never a value);
    // the collector writes these lines to ombrino\error.txt at the end of the run. Empty while all
    // went well.
    QStringList problems() const;
    // How many known identifiers the residual check found in clear and replaced (the goal is none).
    int residualReplaced() const;

    // false: the searches go byte by byte, as on a processor without SSSE3; for tests, which
    // compare both ways.
    void setWideSearch(bool p_Wide);
    // The scan's first stage: AVX2, SSSE3, byte by byte or Off (unless told: AVX2 or SSSE3 where the
    // processor has them, else Off; a kind it lacks is read byte by byte). All kinds mark the same
    // and give the same output; for tests and the bench.
    void setStageOne(StageOne::Kind p_Kind);

    // Tests only: every row of the scanner's shape table counts in p_pProbe how often it replaced
    // something (nullptr: none counts).
    void setShapeProbe(Shape::Probe *p_pProbe);
    // Tests only: row p_Row of the shape table alone at p_At of p_Text, read as a whole text; where
    // the first value it replaced begins and ends, {-1, -1} where it replaced none.
    QPair<int, int> tryShape(int p_Row, const QByteArray &p_Text, int p_At);
    QPair<int, int> tryShape(int p_Row, const QString &p_Text, int p_At);

private:
    friend class ObfuscatingStream;

    // Scans p_Text (QByteArray: 8-bit, QString: UTF-16) from p_Begin (what lies before is
    // look-back only) up to p_End and appends the result to p_Out. Tokens that begin before
    // p_Limit are handled; unless p_Final, a name that might go on past p_End is left for later.
    // Returns where the output ends; p_pReplaced tells whether anything was replaced. p_Fields is
    // what the lines before told of named fields' columns (FieldShapes), carried through one text.
    int scan(const QByteArray &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final, ScanLookback &p_Lookback,
             FieldShapes::Context &p_Fields, QByteArray &p_Out, bool *p_pReplaced = nullptr);
    int scan(const QString &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final, ScanLookback &p_Lookback,
             FieldShapes::Context &p_Fields, QString &p_Out, bool *p_pReplaced = nullptr);
    // scan() with the stand-ins of p_Table: the obfuscator's own, or a frozen view of it on the
    // threads that replace blocks. The one place where 8-bit text finds its runs of UTF-16.
    int scanIn(const QByteArray &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final, ScanLookback &p_Lookback,
               FieldShapes::Context &p_Fields, QByteArray &p_Out, bool *p_pReplaced, PseudonymTable &p_Table);
    int scanIn(const QString &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final, ScanLookback &p_Lookback,
               FieldShapes::Context &p_Fields, QString &p_Out, bool *p_pReplaced, PseudonymTable &p_Table);
    // scan() of one encoding: 8-bit text as bytes, UTF-16 text as units.
    template <typename Text>
    int scanUnits(const Text &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final, ScanLookback &p_Lookback,
                  FieldShapes::Context &p_Fields, Text &p_Out, bool *p_pReplaced, PseudonymTable &p_Table);
    // The values of named fields in [p_Begin, p_Limit) (FieldShapes), each given its stand-in in
    // the text's order and replaced where it stands, the scanner's text between them; as scan().
    template <typename Text>
    int scanWithFields(const Text &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final, ScanLookback &p_Lookback,
                       FieldShapes::Context &p_Fields, Text &p_Out, bool *p_pReplaced, PseudonymTable &p_Table);
    // Whether a field's value names someone (no placeholder, well-known account, common or product
    // word); and its stand-in, given now where it is new, listed in the map.
    static bool namesSomeone(const QString &p_Value);
    QByteArray fieldStandIn(const QString &p_Value, FieldShapes::Holds p_Holds, PseudonymTable &p_Table);
    template <typename Text>
    Text obfuscateWhole(const Text &p_Text);
    template <typename Text>
    bool replaceUnits(const Text &p_Text, int p_Begin, PseudonymTable &p_Table, Text &p_Out);
    // A block's text from p_Block.m_Context on, scanned to its end with the stand-ins of p_Table
    // and nothing written, as learning reads it.
    void learnIn(const QByteArray &p_Text, const Block &p_Block, PseudonymTable &p_Table, FieldShapes::Context &p_Fields);
    // What the text before a place tells the version rule, read back from the end of p_Text.
    ScanLookback lookbackBefore(const QByteArray &p_Text) const;
    ScanLookback lookbackBefore(const QString &p_Text) const;
    // Hands what the map learned since the last call on to the residual check.
    void teachResidual();

    std::unique_ptr<PseudonymTable> m_pTable;
    std::unique_ptr<KnownNames> m_pNames;
    std::unique_ptr<ResidualCheck> m_pResidual;
    QSet<quint32> m_KeptVersions;
    int m_MapTaught = 0; // how much of the map the residual check has learned
    StageOne::Kind m_StageOne = StageOne::best();
    // Named fields are read until the learning ends: from then on what they taught is a known name.
    bool m_ReadsFields = true;
    Shape::Probe *m_pProbe = nullptr; // tests only
};

// Code that streams entries names the obfuscator alone.
#include "ObfuscatingStream.h"
