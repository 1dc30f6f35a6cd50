/*
 * Asks the Windows service manager for the state of one service and writes the steps as text. Two
 * handles are opened in turn, the manager first and then the service, and each later call depends
 * on the one before it. A failed open ends the report early with its error code, while a failed
 * status query still runs through to the closing calls.
 */
#include "ServiceReport.h"

#include <QTextStream>

namespace
{
QString stateText(quint32 p_State)
{
    switch (p_State) {
    case 1:
        return QStringLiteral("Stopped");
    case 2:
        return QStringLiteral("StartPending");
    case 3:
        return QStringLiteral("StopPending");
    case 4:
        return QStringLiteral("Running");
    case 5:
        return QStringLiteral("ContinuePending");
    case 6:
        return QStringLiteral("PausePending");
    case 7:
        return QStringLiteral("Paused");
    default:
        return QStringLiteral("Unknown");
    }
}
} // namespace

QByteArray serviceReport(Platform &p_Platform, const QString &p_ServiceName)
{
    QByteArray report;
    // The stream buffers its text; Qt::endl flushes it, so report is complete at each return.
    QTextStream stream(&report, QIODevice::WriteOnly);
    quint32 error = 0;

    stream << "SVC Name:       " << p_ServiceName << Qt::endl;
    stream << "Open SCM:       ";
    const PlatformHandle manager = p_Platform.openServiceManager(error);
    if (!manager) {
        stream << "Error " << error << Qt::endl;
        return report;
    }
    stream << "Success" << Qt::endl;

    stream << "Open Service:   ";
    const PlatformHandle service = p_Platform.openService(manager, p_ServiceName, error);
    if (!service) {
        stream << "Error " << error << Qt::endl;
        // The manager handle is already open at this point and would leak without this call.
        p_Platform.closeServiceHandle(manager);
        return report;
    }
    stream << "Success" << Qt::endl;

    stream << "Service status: ";
    quint32 state = 0;
    if (p_Platform.queryServiceStatus(service, state, error))
        stream << stateText(state);
    else
        stream << "Error " << error;
    stream << Qt::endl;

    p_Platform.closeServiceHandle(service);
    p_Platform.closeServiceHandle(manager);
    return report;
}
