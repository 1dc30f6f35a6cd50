#include "Obfuscator.h"

#include "KnownNames.h"
#include "PseudonymTable.h"
#include "Scanner.h"

Obfuscator::Obfuscator(const ObfuscationNames &p_Names)
    : m_pTable(new PseudonymTable), m_pNames(new KnownNames(p_Names, *m_pTable))
{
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
    return m_pTable->problems();
}

int Obfuscator::scanBytes(const QByteArray &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final,
                          ScanLookback &p_Lookback, QByteArray &p_Out)
{
    const ScanRules rules{*m_pNames, *m_pTable, m_KeptVersions};
    Scanner<uchar> scanner(rules, reinterpret_cast<const uchar *>(p_Text.constData()), p_Begin, p_End, p_Out);
    const int stop = scanner.run(p_Limit, p_Final, p_Lookback);
    scanner.flushTo(stop);
    return stop;
}

int Obfuscator::scanUnits(const QString &p_Text, int p_Begin, int p_Limit, int p_End, bool p_Final,
                          ScanLookback &p_Lookback, QString &p_Out)
{
    const ScanRules rules{*m_pNames, *m_pTable, m_KeptVersions};
    Scanner<ushort> scanner(rules, p_Text.utf16(), p_Begin, p_End, p_Out);
    const int stop = scanner.run(p_Limit, p_Final, p_Lookback);
    scanner.flushTo(stop);
    return stop;
}

QByteArray Obfuscator::obfuscate(const QByteArray &p_Text)
{
    QByteArray out;
    ScanLookback lookback;
    const ScanRules rules{*m_pNames, *m_pTable, m_KeptVersions};
    Scanner<uchar> scanner(rules, reinterpret_cast<const uchar *>(p_Text.constData()), 0, p_Text.size(), out);
    const int stop = scanner.run(p_Text.size(), true, lookback);
    if (!scanner.replacedAny())
        return p_Text;
    scanner.flushTo(stop);
    return out;
}

QString Obfuscator::obfuscate(const QString &p_Text)
{
    QString out;
    ScanLookback lookback;
    const ScanRules rules{*m_pNames, *m_pTable, m_KeptVersions};
    Scanner<ushort> scanner(rules, p_Text.utf16(), 0, p_Text.size(), out);
    const int stop = scanner.run(p_Text.size(), true, lookback);
    if (!scanner.replacedAny())
        return p_Text;
    scanner.flushTo(stop);
    return out;
}

QByteArray Obfuscator::mapText() const
{
    return m_pTable->mapText();
}
