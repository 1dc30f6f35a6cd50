#include "Obfuscator.h"

#include <cstring>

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

namespace
{
// A run of UTF-16LE units below U+0100 in 8-bit text, at either alignment, from p_From on: where it
// begins (-1 where none does before p_Before) and, in *p_pEnd, where it ends.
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
int Obfuscator::scan(const QByteArray &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final,
                     ScanLookback &p_Lookback, QByteArray &p_Out, bool *p_pReplaced)
{
    const uchar *const data = reinterpret_cast<const uchar *>(p_Text.constData());
    int runEnd = 0;
    int run = wideRun(data, p_Begin, p_Limit, p_End, &runEnd);
    if (run < 0)
        return scanUnits(p_Text, p_Begin, p_Limit, p_End, p_Final, p_Lookback, p_Out, p_pReplaced);
    // A run that may go on in a stream's next piece waits for it, up to a line end in the run; a
    // run longer than this without one is taken as it is, as a long line is cut.
    constexpr int kLongestRunHeld = 128 * 1024;
    int at = p_Begin;
    while (run >= 0) {
        scanUnits(p_Text, at, run, run, true, p_Lookback, p_Out, nullptr);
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
        bool any = false;
        scanUnits(units, 0, units.size(), units.size(), true, lookback, done, &any);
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
    const int stop = scanUnits(p_Text, at, p_Limit, p_End, p_Final, p_Lookback, p_Out, nullptr);
    if (p_pReplaced)
        *p_pReplaced = true;
    return stop;
}

int Obfuscator::scan(const QString &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final, ScanLookback &p_Lookback,
                     QString &p_Out, bool *p_pReplaced)
{
    return scanUnits(p_Text, p_Begin, p_Limit, p_End, p_Final, p_Lookback, p_Out, p_pReplaced);
}

template <typename Text>
int Obfuscator::scanUnits(const Text &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final,
                          ScanLookback &p_Lookback, Text &p_Out, bool *p_pReplaced)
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

template int Obfuscator::scanUnits(const QByteArray &, int, int, int, bool, ScanLookback &, QByteArray &, bool *);
template int Obfuscator::scanUnits(const QString &, int, int, int, bool, ScanLookback &, QString &, bool *);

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
    for (const QByteArray &line : map.split('\n')) {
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
