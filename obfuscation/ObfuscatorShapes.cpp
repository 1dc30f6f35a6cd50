#include "Obfuscator.h"

#include "KnownNames.h"
#include "PseudonymTable.h"
#include "Scanner.h"

// What tests try of the shape table, one row at a time. In a file of its own, so that only what
// calls it links it.
namespace
{
template <typename Unit, typename Text>
QPair<int, int> tryShapeIn(KnownNames &p_Names, PseudonymTable &p_Table, const QSet<quint32> &p_Kept,
                           StageOne::Kind p_Kind, int p_Row, const Text &p_Text, int p_At)
{
    Shape::Probe probe;
    const ScanRules rules{p_Names, p_Table, p_Kept, p_Kind, &probe};
    Text out;
    Scanner<Unit> scanner(rules, reinterpret_cast<const Unit *>(p_Text.constData()), 0, p_Text.size(), out);
    scanner.tryRowAlone(p_Row, p_At);
    return {probe.m_From, probe.m_To};
}
} // namespace

QPair<int, int> Obfuscator::tryShape(int p_Row, const QByteArray &p_Text, int p_At)
{
    return tryShapeIn<uchar>(*m_pNames, *m_pTable, m_KeptVersions, m_StageOne, p_Row, p_Text, p_At);
}

QPair<int, int> Obfuscator::tryShape(int p_Row, const QString &p_Text, int p_At)
{
    return tryShapeIn<ushort>(*m_pNames, *m_pTable, m_KeptVersions, m_StageOne, p_Row, p_Text, p_At);
}
