#include "Console.h"

DisplayFacts displayFacts(const QStringList &p_Arguments)
{
    DisplayFacts facts;
    facts.m_PlatformGiven = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    for (const QString &argument : p_Arguments) {
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform"))
            facts.m_PlatformGiven = true;
    }
    facts.m_DisplayNamed = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    addWindowStationFacts(facts);
    return facts;
}

QString windowUnavailable(const DisplayFacts &p_Facts)
{
    // Whoever names Qt's platform (offscreen for tests, vnc) knows how the window is answered.
    if (p_Facts.m_PlatformGiven)
        return QString();
    if (p_Facts.m_Windows && p_Facts.m_StationKnown && !p_Facts.m_StationVisible)
        return QStringLiteral("its window station has no visible desktop: a service, or a task that runs whether "
                              "the user is logged on or not");
    // Windows shows a window wherever the station is visible, or cannot be told; Wine only on a display.
    if (p_Facts.m_Windows && !p_Facts.m_Wine)
        return QString();
    if (!p_Facts.m_DisplayNamed)
        return QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
    return QString();
}

bool hasDisplay(const QStringList &p_Arguments)
{
    return windowUnavailable(displayFacts(p_Arguments)).isEmpty();
}
