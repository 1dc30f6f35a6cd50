/*
 * Writes one labelled line for the domain probe and one for each name format; a failed name query
 * leaves its error number on its own line, and the report goes on.
 */
#include "ComputerNameReport.h"

#include <QTextStream>

namespace
{
// By COMPUTER_NAME_FORMAT, 0 to 7.
const char *const kFormatLabels[] = {
    "NetBIOS:                       ",
    "DNS hostname:                  ",
    "DNS domain:                    ",
    "DNS fully-qualified:           ",
    "Physical NetBIOS:              ",
    "Physical DNS hostname:         ",
    "Physical DNS domain:           ",
    "Physical DNS fully-qualified:  ",
};
} // namespace

bool isJoinedToDomain(Platform &p_Platform, quint32 &p_Result)
{
    p_Result = p_Platform.domainProbeStatus();
    return p_Result == 0;
}

QByteArray computerNameReport(Platform &p_Platform)
{
    QByteArray report;
    QTextStream stream(&report, QIODevice::WriteOnly);

    quint32 status = 0;
    const bool joined = isJoinedToDomain(p_Platform, status);
    // Any nonzero status prints as 0, so the padded hex beside it keeps the reason: 1355 shows as
    // 0x0000054b.
    stream << "Is joined to a Domain:         " << (joined ? 1 : 0) << " (Result: 0x"
           << QStringLiteral("%1").arg(status, 8, 16, QLatin1Char('0')) << ")" << Qt::endl;

    // The bound must match the number of labels, which are indexed by format.
    for (int format = 0; format < 8; ++format) {
        QString name;
        quint32 error = 0;
        stream << kFormatLabels[format];
        if (p_Platform.computerNameEx(format, name, error))
            stream << name;
        else
            stream << "failed: " << error;
        // Qt::endl also flushes; report is returned while the stream still exists, so buffered
        // text could be missing.
        stream << Qt::endl;
    }
    return report;
}
