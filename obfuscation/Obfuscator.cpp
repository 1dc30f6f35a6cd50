#include "Obfuscator.h"

#include "FieldShapes.h"

#include <cstring>

#include "KnownNames.h"
#include "ObfuscationPolicy.h"
#include "PseudonymTable.h"
#include "ResidualCheck.h"
#include "Scanner.h"
#include "StandIns.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <numeric>

// m_pNames is built from *m_pTable, so the table must stay declared first in the class. The
// residual check is made last, since its callbacks use both through this object.
Obfuscator::Obfuscator(const ObfuscationNames &p_Names)
    : m_pTable(new PseudonymTable), m_pNames(new KnownNames(p_Names, *m_pTable))
{
    // An identifier's stand-in is what the obfuscator makes of it alone, so that both agree.
    m_pResidual.reset(new ResidualCheck(
        p_Names, [this](const QString &p_Identifier) { return obfuscate(p_Identifier).toUtf8(); },
        [this](quint32 p_Address) { return m_KeptVersions.contains(p_Address); }));
}

// Defined here, where the types the header only forward-declares are complete, as unique_ptr needs
// to delete them.
Obfuscator::~Obfuscator() = default;

void Obfuscator::keepVersion(const QString &p_Version)
{
    const QStringList parts = p_Version.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return; // only four parts can be taken for an IPv4 address
    quint32 value = 0;
    for (const QString &part : parts) {
        bool ok = false;
        const uint number = part.toUInt(&ok);
        if (!ok || number > 255)
            return;
        value = value << 8 | number;
    }
    m_KeptVersions.insert(value);
}

QStringList Obfuscator::problems() const
{
    return m_pTable->problems() + m_pResidual->lines();
}

int Obfuscator::residualReplaced() const
{
    return m_pResidual->replacedCount();
}

QString Obfuscator::obfuscateEntryName(const QString &p_EntryName)
{
    const QString obfuscated = obfuscate(p_EntryName);
    teachResidual();
    return m_pResidual->checkName(obfuscated);
}

void Obfuscator::teachResidual()
{
    m_MapTaught = m_pResidual->learn(m_pTable->mapText(), m_MapTaught);
}

namespace
{
const ushort *unitsOf(const QString &p_Text)
{
    return p_Text.utf16();
}
const uchar *unitsOf(const QByteArray &p_Text)
{
    return reinterpret_cast<const uchar *>(p_Text.constData());
}
} // namespace

namespace
{
template <typename Unit>
TextView<Unit> viewOf(const KnownNames &p_Names, const Unit *p_Text, int p_End)
{
    TextView<Unit> view;
    view.m_pText = p_Text;
    view.m_End = p_End;
    view.m_pClasses = p_Names.m_Classes;
    view.m_pNameFirstUnits = &p_Names.m_NameFirstUnits;
    view.m_pHighWords = p_Names.m_HighWords;
    return view;
}

// A value's text; 8-bit text read as UTF-8 where it is valid, else as Latin-1, as the scanner reads it.
QString textOf(const uchar *p_Text, int p_From, int p_To)
{
    const QByteArray bytes(reinterpret_cast<const char *>(p_Text + p_From), p_To - p_From);
    const QString utf8 = QString::fromUtf8(bytes);
    return utf8.contains(QChar::ReplacementCharacter) ? QString::fromLatin1(bytes) : utf8;
}
QString textOf(const ushort *p_Text, int p_From, int p_To)
{
    return QString::fromUtf16(p_Text + p_From, p_To - p_From);
}

// Whether p_Out ends in the p_Size units from p_Text, unchanged.
bool endsWithUnits(const QByteArray &p_Out, const uchar *p_Text, int p_Size)
{
    return p_Out.size() >= p_Size && std::memcmp(p_Out.constData() + p_Out.size() - p_Size, p_Text, size_t(p_Size)) == 0;
}
bool endsWithUnits(const QString &p_Out, const ushort *p_Text, int p_Size)
{
    return p_Out.size() >= p_Size
           && std::memcmp(p_Out.utf16() + p_Out.size() - p_Size, p_Text, size_t(p_Size) * sizeof(ushort)) == 0;
}

void appendStandIn(QByteArray &p_Out, const QByteArray &p_StandIn)
{
    p_Out += p_StandIn;
}
void appendStandIn(QString &p_Out, const QByteArray &p_StandIn)
{
    p_Out += QLatin1String(p_StandIn);
}
// A run of UTF-16LE units below U+0100 in 8-bit text, at either alignment, from p_From on: where it
// begins (-1 where none does before p_Before) and, in *p_pEnd, where it ends. It may begin
// anywhere, with or without a character that the scanner's first stage stops at: a learned name
// bare in it is found only so. Fewer than 4 units are a stray zero byte or two.
int wideRun(const uchar *p_Data, int p_From, int p_Before, int p_Size, int *p_pEnd)
{
    constexpr int kShortestRun = 4;
    for (int at = p_From; at < p_Before;) {
        const void *zero = std::memchr(p_Data + at + 1, 0, size_t(std::max(0, p_Size - at - 1)));
        if (!zero)
            return -1;
        int start = int(static_cast<const uchar *>(zero) - p_Data) - 1;
        if (start >= p_Before)
            return -1;
        if (!p_Data[start]) {
            at = start + 2;
            continue;
        }
        while (start - 2 >= p_From && p_Data[start - 2] && !p_Data[start - 1])
            start -= 2;
        int end = start;
        while (end + 1 < p_Size && p_Data[end] && !p_Data[end + 1])
            end += 2;
        if ((end - start) / 2 >= kShortestRun) {
            *p_pEnd = end;
            return start;
        }
        at = end + 1;
    }
    return -1;
}
} // namespace

// 8-bit text may hold UTF-16 that its first bytes did not tell (a UTF-16 log behind a stray byte,
// UTF-16 pasted into an 8-bit log): its runs are scanned as UTF-16 and written back so, in their
// place among the 8-bit parts, so that stand-ins come in the order of the text.
// Streams and blocks replaced on the workers alike come here, so that both find the same runs.
int Obfuscator::scanIn(const QByteArray &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final,
                       ScanLookback &p_Lookback, FieldShapes::Context &p_Fields, QByteArray &p_Out, bool *p_pReplaced,
                       PseudonymTable &p_Table)
{
    const uchar *const data = reinterpret_cast<const uchar *>(p_Text.constData());
    int runEnd = 0;
    int run = wideRun(data, p_Begin, p_Limit, p_End, &runEnd);
    if (run < 0)
        return scanUnits(p_Text, p_Begin, p_Limit, p_End, p_Final, p_Lookback, p_Fields, p_Out, p_pReplaced, p_Table);
    // A run that may go on in a stream's next piece waits for it, up to a line end in the run; a
    // run longer than this without one is taken as it is, as a long line is cut.
    constexpr int kLongestRunHeld = 128 * 1024;
    int at = p_Begin;
    while (run >= 0) {
        scanUnits(p_Text, at, run, run, true, p_Lookback, p_Fields, p_Out, nullptr, p_Table);
        int end = runEnd;
        if (end + 1 >= p_End && !p_Final) {
            int cut = end;
            while (cut - 2 > run && !(data[cut - 2] == '\n' && !data[cut - 1]))
                cut -= 2;
            if (cut - 2 <= run && end - run < kLongestRunHeld) {
                if (p_pReplaced)
                    *p_pReplaced = true;
                return run; // the run goes on in the next piece
            }
            if (cut - 2 > run)
                end = cut;
        }
        QString units(int((end - run) / 2), Qt::Uninitialized);
        for (int k = 0; k < units.size(); ++k)
            units[k] = QChar(ushort(data[run + 2 * k]));
        QString done;
        ScanLookback lookback;
        FieldShapes::Context fields; // the run's own lines
        bool any = false;
        scanUnits(units, 0, units.size(), units.size(), true, lookback, fields, done, &any, p_Table);
        if (!any)
            done = units;
        for (const QChar c : qAsConst(done)) {
            p_Out += char(c.unicode() & 0xFF);
            p_Out += char(c.unicode() >> 8);
        }
        at = end;
        if (at >= p_Limit && (at >= p_End || !p_Final)) {
            if (p_pReplaced)
                *p_pReplaced = true;
            p_Lookback = ScanLookback();
            return at;
        }
        run = wideRun(data, at, p_Limit, p_End, &runEnd);
    }
    p_Lookback = ScanLookback();
    const int stop = scanUnits(p_Text, at, p_Limit, p_End, p_Final, p_Lookback, p_Fields, p_Out, nullptr, p_Table);
    if (p_pReplaced)
        *p_pReplaced = true;
    return stop;
}

int Obfuscator::scanIn(const QString &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final,
                       ScanLookback &p_Lookback, FieldShapes::Context &p_Fields, QString &p_Out, bool *p_pReplaced,
                       PseudonymTable &p_Table)
{
    return scanUnits(p_Text, p_Begin, p_Limit, p_End, p_Final, p_Lookback, p_Fields, p_Out, p_pReplaced, p_Table);
}

int Obfuscator::scan(const QByteArray &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final,
                     ScanLookback &p_Lookback, FieldShapes::Context &p_Fields, QByteArray &p_Out, bool *p_pReplaced)
{
    return scanIn(p_Text, p_Begin, p_Limit, p_End, p_Final, p_Lookback, p_Fields, p_Out, p_pReplaced, *m_pTable);
}

int Obfuscator::scan(const QString &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final, ScanLookback &p_Lookback,
                     FieldShapes::Context &p_Fields, QString &p_Out, bool *p_pReplaced)
{
    return scanIn(p_Text, p_Begin, p_Limit, p_End, p_Final, p_Lookback, p_Fields, p_Out, p_pReplaced, *m_pTable);
}

template <typename Text>
int Obfuscator::scanUnits(const Text &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final,
                          ScanLookback &p_Lookback, FieldShapes::Context &p_Fields, Text &p_Out, bool *p_pReplaced,
                          PseudonymTable &p_Table)
{
    if (m_ReadsFields)
        return scanWithFields(p_Text, p_Begin, p_Limit, p_End, p_Final, p_Lookback, p_Fields, p_Out, p_pReplaced,
                              p_Table);
    using Unit = std::remove_const_t<std::remove_pointer_t<decltype(unitsOf(p_Text))>>;
    const ScanRules rules{*m_pNames, p_Table, m_KeptVersions, m_StageOne, m_pProbe};
    Scanner<Unit> scanner(rules, unitsOf(p_Text), p_Begin, p_End, p_Out);
    const int stop = scanner.run(p_Limit, p_Final, p_Lookback);
    if (p_pReplaced)
        *p_pReplaced = scanner.replacedAny();
    if (!p_pReplaced || scanner.replacedAny())
        scanner.flushTo(stop);
    return stop;
}

template int Obfuscator::scanUnits(const QByteArray &, int, int, int, bool, ScanLookback &, FieldShapes::Context &,
                                   QByteArray &, bool *, PseudonymTable &);
template int Obfuscator::scanUnits(const QString &, int, int, int, bool, ScanLookback &, FieldShapes::Context &,
                                   QString &, bool *, PseudonymTable &);

// The values are given their stand-ins where they stand, between the scanner's pieces of text, so
// that stand-ins follow the text's order however a stream is cut.
template <typename Text>
int Obfuscator::scanWithFields(const Text &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final,
                               ScanLookback &p_Lookback, FieldShapes::Context &p_Fields, Text &p_Out, bool *p_pReplaced,
                               PseudonymTable &p_Table)
{
    using Unit = std::remove_const_t<std::remove_pointer_t<decltype(unitsOf(p_Text))>>;
    const Unit *units = unitsOf(p_Text);
    const TextView<Unit> view = viewOf(*m_pNames, units, p_End);
    const FieldShapes::Context before = p_Fields;
    QVector<FieldShapes::Value> found;
    const int limit = FieldShapes::find(view, p_Begin, p_Limit, p_Final, p_Fields, found);
    QVector<FieldShapes::Value> values;
    QStringList texts;
    for (const FieldShapes::Value &value : qAsConst(found)) {
        const QString text = textOf(units, value.m_From, value.m_To);
        if (namesSomeone(text)) {
            values.append(value);
            texts.append(text);
        }
    }
    // Where the scan waits for more of the text, what the lines after told is told again then.
    const auto stoppedAt = [&](int p_Stop) {
        if (p_Stop < limit) {
            p_Fields = before;
            QVector<FieldShapes::Value> again;
            FieldShapes::find(view, p_Begin, p_Stop, p_Final, p_Fields, again);
        }
        return p_Stop;
    };
    const ScanRules rules{*m_pNames, p_Table, m_KeptVersions, m_StageOne, m_pProbe};
    if (values.isEmpty()) {
        Scanner<Unit> scanner(rules, units, p_Begin, p_End, p_Out);
        const int stop = scanner.run(limit, p_Final, p_Lookback);
        if (p_pReplaced)
            *p_pReplaced = scanner.replacedAny();
        if (!p_pReplaced || scanner.replacedAny())
            scanner.flushTo(stop);
        return stoppedAt(stop);
    }
    QVector<int> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&values](int p_A, int p_B) { return values.at(p_A).m_From < values.at(p_B).m_From; });
    bool replaced = false;
    int at = p_Begin;
    for (const int index : qAsConst(order)) {
        const FieldShapes::Value &value = values.at(index);
        if (value.m_From < at || value.m_From >= p_End)
            continue; // within what was written already
        const int madeUp = p_Table.madeUp();
        Scanner<Unit> scanner(rules, units, at, p_End, p_Out);
        const int stop = scanner.run(value.m_From, p_Final, p_Lookback);
        scanner.flushTo(stop);
        replaced = replaced || scanner.replacedAny();
        if (stop < value.m_From) {
            if (p_pReplaced)
                *p_pReplaced = replaced;
            return stoppedAt(stop);
        }
        at = stop;
        // Whether the scanner wrote over the value may hang on a stand-in's text: not on one a
        // recording table made up.
        if (stop > value.m_From && p_Table.madeUp() != madeUp)
            p_Table.voidLesson();
        // A run the scanner went past whole, the value in it, is the value's still; a shape of the
        // scanner's that replaced it keeps what it wrote.
        if (stop > value.m_From && !endsWithUnits(p_Out, units + value.m_From, stop - value.m_From))
            continue;
        p_Out.chop(stop - value.m_From);
        appendStandIn(p_Out, fieldStandIn(texts.at(index), value.m_Holds, p_Table));
        at = value.m_To;
        replaced = true;
        p_Lookback = ScanLookback(); // a name is no version word
    }
    Scanner<Unit> scanner(rules, units, at, p_End, p_Out);
    const int stop = at < limit ? scanner.run(limit, p_Final, p_Lookback) : at;
    scanner.flushTo(stop);
    if (p_pReplaced)
        *p_pReplaced = replaced || scanner.replacedAny();
    return stoppedAt(stop);
}

bool Obfuscator::namesSomeone(const QString &p_Value)
{
    if (ObfuscationPolicy::isNoName(p_Value) || ObfuscationPolicy::isDirectoryWord(p_Value))
        return false;
    // A person's name of everyday or product words is none ("Microsoft Windows", "Local Service").
    const QStringList words = p_Value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (words.size() > 1 && (ObfuscationPolicy::isNoName(word) || ObfuscationPolicy::isDirectoryWord(word)))
            return false;
    }
    return true;
}

QByteArray Obfuscator::fieldStandIn(const QString &p_Value, FieldShapes::Holds p_Holds, PseudonymTable &p_Table)
{
    QByteArray standIn;
    if (p_Holds == FieldShapes::Holds::Host) {
        const QByteArray lower = p_Value.toLower().toUtf8();
        standIn = m_pNames->m_OwnHosts.contains(lower) ? StandIns::host(0)
                                                       : p_Table.hostShortStandIn(p_Table.domainHost(lower));
    } else {
        const QString folded = KnownNames::fold(p_Value);
        standIn = folded == m_pNames->m_UserName || m_pNames->isOwnShortName(folded) ? StandIns::user(0)
                                                                                    : p_Table.userStandIn(folded);
    }
    p_Table.listOnce(standIn, p_Value.toUtf8());
    return standIn;
}

template <typename Text>
Text Obfuscator::obfuscateWhole(const Text &p_Text)
{
    Text out;
    ScanLookback lookback;
    FieldShapes::Context fields;
    bool replaced = false;
    scan(p_Text, 0, p_Text.size(), p_Text.size(), true, lookback, fields, out, &replaced);
    return replaced ? out : p_Text;
}

QByteArray Obfuscator::obfuscate(const QByteArray &p_Text)
{
    return obfuscateWhole(p_Text);
}

QString Obfuscator::obfuscate(const QString &p_Text)
{
    return obfuscateWhole(p_Text);
}

void Obfuscator::learn(const QByteArray &p_Text)
{
    obfuscateWhole(p_Text);
}

void Obfuscator::learn(const QString &p_Text)
{
    obfuscateWhole(p_Text);
}

void Obfuscator::replaceLearnedEverywhere()
{
    m_ReadsFields = false;
    static const QRegularExpression kShortStandIn(QStringLiteral("^(host|user)[1-9][0-9]*$"));
    static const QRegularExpression kStandInWord(QStringLiteral("^(host|user|word|domain)[0-9]+$|^obfuscated$|^invalid$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const QByteArray map = m_pTable->mapText();
    bool any = false;
    for (int at = 0, end = 0; at < map.size(); at = end + 1) {
        end = map.indexOf('\n', at);
        if (end < 0)
            end = map.size();
        // Most lines are addresses, a large log's by the hundred thousand: only a host's or a
        // user's stand-in teaches a name.
        const char *begin = map.constData() + at;
        if (end - at < 5 || (qstrncmp(begin, "host", 4) != 0 && qstrncmp(begin, "user", 4) != 0))
            continue;
        const QByteArray line = QByteArray::fromRawData(begin, end - at);
        const int tab = line.indexOf('\t');
        if (tab < 0)
            continue;
        QByteArray standIn = line.left(tab);
        QString original = QString::fromUtf8(line.mid(tab + 1));
        // A host's full name teaches its short name.
        if (standIn.endsWith(QByteArray(".") + StandIns::kDomain) && standIn.startsWith("host")) {
            standIn = standIn.left(standIn.indexOf('.'));
            original = original.section(QLatin1Char('.'), 0, 0);
        }
        if (!kShortStandIn.match(QString::fromLatin1(standIn)).hasMatch() || original.contains(QLatin1Char('%'))
            || kStandInWord.match(original).hasMatch())
            continue;
        any = m_pNames->addLearnedName(original, standIn) || any;
    }
    if (any)
        m_pNames->refinish();
}

QByteArray Obfuscator::mapText() const
{
    return m_pTable->mapText();
}

void Obfuscator::setWideSearch(bool p_Wide)
{
    m_StageOne = p_Wide ? StageOne::best() : StageOne::Kind::Bytewise;
    m_pResidual->setWideSearch(p_Wide);
}

void Obfuscator::setStageOne(StageOne::Kind p_Kind)
{
    m_StageOne = p_Kind;
}

void Obfuscator::setShapeProbe(Shape::Probe *p_pProbe)
{
    m_pProbe = p_pProbe;
}

void Obfuscator::freeze()
{
    replaceLearnedEverywhere();
    teachResidual();
    // The scanner reaches these through non-const access; made unshared here, they are only read
    // on the threads that replace blocks.
    m_pNames->m_ByteForms.detach();
    m_pNames->m_UnitForms.detach();
    for (QVector<int> &forms : m_pNames->m_FormsByFirst)
        forms.detach();
    m_pResidual->freeze();
}

namespace
{
// A UTF-16 block's context and text as units in the machine's order, without the entry's mark
// (*p_pMark bytes) and without an odd last byte (*p_pOdd).
QString blockUnits(const QByteArray &p_Text, const Obfuscator::Block &p_Block, int p_Context, int *p_pMark, bool *p_pOdd)
{
    const bool bigEndian = p_Block.m_Encoding.m_Kind == TextEncoding::Kind::Utf16Be;
    const int mark = p_Block.m_First ? std::min(p_Block.m_Encoding.m_MarkSize, p_Text.size() - p_Context) : 0;
    const int from = p_Context + mark;
    const int units = (p_Text.size() - from) / 2;
    *p_pMark = mark;
    *p_pOdd = (p_Text.size() - from) % 2 != 0;
    QString text(p_Context / 2 + units, Qt::Uninitialized);
    ushort *unit = reinterpret_cast<ushort *>(text.data());
    const uchar *bytes = reinterpret_cast<const uchar *>(p_Text.constData());
    const auto read = [&](int p_At) {
        return bigEndian ? ushort(bytes[p_At] << 8 | bytes[p_At + 1]) : ushort(bytes[p_At] | bytes[p_At + 1] << 8);
    };
    for (int i = 0; i < p_Context / 2; ++i)
        unit[i] = read(2 * i);
    for (int i = 0; i < units; ++i)
        unit[p_Context / 2 + i] = read(from + 2 * i);
    return text;
}

// What the text before a block tells the version rule, read back from its end as the scanner
// reads back from where it stopped; the context is all there is of it.
template <typename Unit>
ScanLookback lookbackOf(const KnownNames &p_Names, const Unit *p_Text, int p_Size)
{
    ScanLookback lookback;
    if (p_Size == 0)
        return lookback;
    TextView<Unit> view;
    view.m_pText = p_Text;
    view.m_End = p_Size;
    view.m_pClasses = p_Names.m_Classes;
    view.m_pNameFirstUnits = &p_Names.m_NameFirstUnits;
    view.m_pHighWords = p_Names.m_HighWords;
    const auto atBegin = [](bool) { return false; };
    lookback.m_SkipsNumber =
        Recognise::versionWordBefore(view, p_Size, 0, true, atBegin, &ObfuscationPolicy::isVersionWord, false);
    lookback.m_SkipsNumberAfterSeparator =
        Recognise::versionWordBefore(view, p_Size, 0, false, atBegin, &ObfuscationPolicy::isVersionWord, false);
    return lookback;
}
} // namespace

// The block's text after p_Begin units of context, scanned to its end as a stream's text is, UTF-16
// runs in 8-bit text and all; false (p_Out untouched) where nothing in it was replaced. Named
// fields are read only while learning, before the table is frozen: the block's stand-ins are the
// table's alone.
template <typename Text>
bool Obfuscator::replaceUnits(const Text &p_Text, int p_Begin, PseudonymTable &p_Table, Text &p_Out)
{
    Q_ASSERT(!m_ReadsFields);
    ScanLookback lookback = lookbackOf(*m_pNames, unitsOf(p_Text), p_Begin);
    FieldShapes::Context fields;
    bool replaced = false;
    Text out;
    // Its end is a line end or a place no token can reach across: the scan ends there as a whole
    // text would, and waits for nothing.
    scanIn(p_Text, p_Begin, p_Text.size(), p_Text.size(), true, lookback, fields, out, &replaced, p_Table);
    if (!replaced)
        return false;
    p_Out = out;
    return true;
}

bool Obfuscator::replaceBlock(QByteArray &p_Text, const Block &p_Block, bool p_Frozen, ResidualCheck::Counts &p_Counts)
{
    PseudonymTable view(m_pTable.get());
    PseudonymTable &table = p_Frozen ? view : *m_pTable;
    const int context = std::min(p_Block.m_Context, p_Text.size());
    QByteArray out;
    if (!TextEncoding::isUtf16(p_Block.m_Encoding)) {
        if (!replaceUnits(p_Text, context, table, out))
            out = p_Text.mid(context);
    } else {
        const bool bigEndian = p_Block.m_Encoding.m_Kind == TextEncoding::Kind::Utf16Be;
        int mark = 0;
        bool odd = false;
        const QString text = blockUnits(p_Text, p_Block, context, &mark, &odd);
        QString replaced;
        if (replaceUnits(text, context / 2, table, replaced)) {
            out = p_Text.mid(context, mark);
            out.reserve(mark + replaced.size() * 2 + 1);
            for (const QChar c : qAsConst(replaced)) {
                const ushort u = c.unicode();
                out += bigEndian ? char(u >> 8) : char(u & 0xFF);
                out += bigEndian ? char(u & 0xFF) : char(u >> 8);
            }
            if (odd)
                out += p_Text.at(p_Text.size() - 1);
        } else {
            out = p_Text.mid(context);
        }
    }
    if (view.missed())
        return false;
    // Not needed any more: a worker holds the block's text once at a time, not thrice.
    p_Text = QByteArray();
    if (!p_Block.m_StoredName.isEmpty() && !m_pResidual->isEmpty()) {
        const TextEncoding::Guess part = TextEncoding::ofPart(p_Block.m_Encoding, p_Block.m_First ? 0 : 1);
        ResidualCheck::Stream residual(*m_pResidual, p_Block.m_StoredName, &part);
        residual.setBlock(p_Frozen);
        // In pieces, so that the check's own copies stay small beside the block on each worker.
        constexpr int kPiece = 64 * 1024;
        QByteArray checked;
        checked.reserve(out.size() + out.size() / 16);
        for (int at = 0; at < out.size(); at += kPiece)
            checked += residual.feed(QByteArray::fromRawData(out.constData() + at, std::min(kPiece, out.size() - at)));
        checked += residual.finish();
        if (residual.missed())
            return false;
        p_Counts.add(residual.counts());
        out = checked;
    }
    p_Text = out;
    return true;
}

void Obfuscator::recordResidual(const QString &p_StoredName, const ResidualCheck::Counts &p_Counts)
{
    m_pResidual->record(p_StoredName, p_Counts);
}

std::unique_ptr<ResidualCheck::Stream> Obfuscator::residualStream(const QString &p_StoredName,
                                                                  const TextEncoding::Guess *p_Encoding)
{
    teachResidual();
    if (m_pResidual->isEmpty())
        return nullptr;
    std::unique_ptr<ResidualCheck::Stream> stream(new ResidualCheck::Stream(*m_pResidual, p_StoredName, p_Encoding));
    stream->setBlock(false);
    return stream;
}

ScanLookback Obfuscator::lookbackBefore(const QByteArray &p_Text) const
{
    return lookbackOf(*m_pNames, unitsOf(p_Text), p_Text.size());
}

ScanLookback Obfuscator::lookbackBefore(const QString &p_Text) const
{
    return lookbackOf(*m_pNames, unitsOf(p_Text), p_Text.size());
}

struct Obfuscator::Lesson
{
    FieldShapes::Context m_Before; // what the block took the lines before to have told
    FieldShapes::Context m_After;
    PseudonymTable::Lesson m_Table;
    bool m_Void = false;
};

// Every member of the context: one left out here would let a block be learned with other lines
// before than one stream gives it.
bool Obfuscator::sameFields(const FieldShapes::Context &p_A, const FieldShapes::Context &p_B)
{
    return p_A.m_Split == p_B.m_Split && p_A.m_Columns == p_B.m_Columns && p_A.m_Starts == p_B.m_Starts
           && p_A.m_TableHeader == p_B.m_TableHeader && p_A.m_Ldif == p_B.m_Ldif;
}

std::shared_ptr<const PseudonymTable> Obfuscator::learningBase()
{
    // The scanner reaches these through non-const access: unshared, they are only read by the
    // threads that study.
    m_pNames->m_ByteForms.detach();
    m_pNames->m_UnitForms.detach();
    for (QVector<int> &forms : m_pNames->m_FormsByFirst)
        forms.detach();
    return m_pTable->snapshot();
}

qint64 Obfuscator::learningBaseCost() const
{
    return m_pTable->snapshotCost();
}

void Obfuscator::learnIn(const QByteArray &p_Text, const Block &p_Block, PseudonymTable &p_Table,
                         FieldShapes::Context &p_Fields)
{
    Q_ASSERT(m_ReadsFields);
    const int context = std::min(p_Block.m_Context, p_Text.size());
    // Its end is a line end: the scan ends there as a whole text would, and waits for nothing; the
    // lines after it are there to be read.
    bool replaced = false;
    if (!TextEncoding::isUtf16(p_Block.m_Encoding)) {
        ScanLookback lookback = lookbackOf(*m_pNames, unitsOf(p_Text), context);
        QByteArray out;
        scanIn(p_Text, context, p_Text.size() - p_Block.m_Ahead, p_Text.size(), true, lookback, p_Fields, out,
               &replaced, p_Table);
        return;
    }
    int mark = 0;
    bool odd = false;
    const QString text = blockUnits(p_Text, p_Block, context, &mark, &odd);
    ScanLookback lookback = lookbackOf(*m_pNames, unitsOf(text), context / 2);
    QString out;
    scanIn(text, context / 2, text.size() - p_Block.m_Ahead / 2, text.size(), true, lookback, p_Fields, out,
           &replaced, p_Table);
}

std::shared_ptr<Obfuscator::Lesson> Obfuscator::study(const QByteArray &p_Text, const Block &p_Block,
                                                      const FieldShapes::Context &p_Fields,
                                                      const std::shared_ptr<const PseudonymTable> &p_Base)
{
    std::shared_ptr<Lesson> lesson = std::make_shared<Lesson>();
    lesson->m_Before = p_Fields;
    lesson->m_After = p_Fields;
    PseudonymTable recording(p_Base.get(), &lesson->m_Table);
    learnIn(p_Text, p_Block, recording, lesson->m_After);
    lesson->m_Void = recording.missed();
    if (lesson->m_Void)
        lesson->m_Table = PseudonymTable::Lesson(); // not taken: its memory back at once
    return lesson;
}

bool Obfuscator::teach(const Lesson &p_Lesson, FieldShapes::Context &p_Fields)
{
    if (p_Lesson.m_Void || !sameFields(p_Lesson.m_Before, p_Fields) || !m_pTable->teach(p_Lesson.m_Table))
        return false;
    p_Fields = p_Lesson.m_After;
    return true;
}

void Obfuscator::learnBlock(const QByteArray &p_Text, const Block &p_Block, FieldShapes::Context &p_Fields)
{
    learnIn(p_Text, p_Block, *m_pTable, p_Fields);
}
