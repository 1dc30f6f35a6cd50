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
    const ScanRules rules{*m_pNames, *m_pTable, m_KeptVersions, m_StageOne};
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
    m_StageOne = p_Wide ? StageOne::best() : StageOne::Kind::Bytewise;
    m_pResidual->setWideSearch(p_Wide);
}

void Obfuscator::setStageOne(StageOne::Kind p_Kind)
{
    m_StageOne = p_Kind;
}
