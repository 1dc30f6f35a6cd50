#include "Obfuscator.h"

#include "KnownNames.h"
#include "PseudonymTable.h"
#include "ResidualCheck.h"
#include "Scanner.h"
#include "StandIns.h"

#include <QRegularExpression>

Obfuscator::Obfuscator(const ObfuscationNames &p_Names)
    : m_pTable(new PseudonymTable), m_pNames(new KnownNames(p_Names, *m_pTable))
{
    // An identifier's stand-in is what the obfuscator makes of it alone, so that both agree.
    m_pResidual.reset(new ResidualCheck(
        p_Names, [this](const QString &p_Identifier) { return obfuscate(p_Identifier).toUtf8(); },
        [this](quint32 p_Address) { return m_KeptVersions.contains(p_Address); }));
}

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

template <typename Text>
int Obfuscator::scan(const Text &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final, ScanLookback &p_Lookback,
                     Text &p_Out, bool *p_pReplaced)
{
    using Unit = std::remove_const_t<std::remove_pointer_t<decltype(unitsOf(p_Text))>>;
    const ScanRules rules{*m_pNames, *m_pTable, m_KeptVersions};
    Scanner<Unit> scanner(rules, unitsOf(p_Text), p_Begin, p_End, p_Out);
    const int stop = scanner.run(p_Limit, p_Final, p_Lookback);
    if (p_pReplaced)
        *p_pReplaced = scanner.replacedAny();
    if (!p_pReplaced || scanner.replacedAny())
        scanner.flushTo(stop);
    return stop;
}

template int Obfuscator::scan(const QByteArray &, int, int, int, bool, ScanLookback &, QByteArray &, bool *);
template int Obfuscator::scan(const QString &, int, int, int, bool, ScanLookback &, QString &, bool *);

template <typename Text>
Text Obfuscator::obfuscateWhole(const Text &p_Text)
{
    Text out;
    ScanLookback lookback;
    bool replaced = false;
    scan(p_Text, 0, p_Text.size(), p_Text.size(), true, lookback, out, &replaced);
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
    m_pNames->setWideSearch(p_Wide);
    m_pResidual->setWideSearch(p_Wide);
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

// The block's text after p_Begin units of context, scanned to its end; false (p_Out untouched)
// where nothing in it was replaced.
template <typename Text>
bool Obfuscator::replaceUnits(const Text &p_Text, int p_Begin, PseudonymTable &p_Table, Text &p_Out)
{
    using Unit = std::remove_const_t<std::remove_pointer_t<decltype(unitsOf(p_Text))>>;
    const ScanRules rules{*m_pNames, p_Table, m_KeptVersions};
    ScanLookback lookback = lookbackOf(*m_pNames, unitsOf(p_Text), p_Begin);
    Scanner<Unit> scanner(rules, unitsOf(p_Text), p_Begin, p_Text.size(), p_Out);
    // Its end is a line end or a place no token can reach across: the scan ends there as a whole
    // text would, and waits for nothing.
    const int stop = scanner.run(p_Text.size(), true, lookback);
    if (!scanner.replacedAny())
        return false;
    scanner.flushTo(stop);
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
        const int mark = p_Block.m_First ? std::min(p_Block.m_Encoding.m_MarkSize, p_Text.size() - context) : 0;
        const int from = context + mark;
        const int units = (p_Text.size() - from) / 2;
        const bool odd = (p_Text.size() - from) % 2 != 0;
        // The context's units and the block's, in the machine's order.
        QString text(context / 2 + units, Qt::Uninitialized);
        ushort *unit = reinterpret_cast<ushort *>(text.data());
        const uchar *bytes = reinterpret_cast<const uchar *>(p_Text.constData());
        const auto read = [&](int p_At) {
            return bigEndian ? ushort(bytes[p_At] << 8 | bytes[p_At + 1]) : ushort(bytes[p_At] | bytes[p_At + 1] << 8);
        };
        for (int i = 0; i < context / 2; ++i)
            unit[i] = read(2 * i);
        for (int i = 0; i < units; ++i)
            unit[context / 2 + i] = read(from + 2 * i);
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
