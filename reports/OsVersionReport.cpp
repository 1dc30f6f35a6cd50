/*
 * Turns the platform's version numbers into a readable Windows name and a report of labelled
 * lines. osVersionReport prints the raw fields below the text of getOsVersionString, which joins a
 * name chosen by version and build, an edition looked up by code, the processor width and the
 * service-pack text. A missing part does not stop the rest: an unlisted version gives an empty
 * name and an unlisted edition a fixed text. The description becomes UNKNOWN when the version
 * query fails, the platform is not NT or the major version is 4 or lower.
 */
#include "OsVersionReport.h"

#include <QTextStream>

namespace
{
constexpr quint32 kPlatformNt = 2;
constexpr quint8 kProductWorkstation = 1;
constexpr quint16 kArchitectureAmd64 = 9;
constexpr quint16 kArchitectureIntel = 0;

// Windows 11 and the servers after 2016 all report 10.0; their builds tell them apart.
constexpr quint32 kBuildWindows11 = 22000;
// Lower bounds, not exact matches: a server build between two of these takes the name of the lower
// one, so 20000 is still Windows Server 2019.
constexpr quint32 kBuildServer2019 = 17763;
constexpr quint32 kBuildServer2022 = 20348;
constexpr quint32 kBuildServer2025 = 26100;

// The position is the bit number in the suite mask, so the order must not change. Each text ends
// in a space because suiteTexts joins them without a separator.
const char *const kSuiteTexts[16] = {
    "SMALLBUSINESS ", "ENTERPRISE ", "BACKOFFICE ", "COMMUNICATIONS ",
    "TERMINAL ", "SMALLBUSINESS_RESTRICTED ", "EMBEDDEDNT ", "DATACENTER ",
    "SINGLEUSERTS ", "PERSONAL ", "BLADE ", "EMBEDDED_RESTRICTED ",
    "SECURITY_APPLIANCE ", "STORAGE_SERVER ", "COMPUTE_SERVER ", "HOME_SERVER ",
};

// Indexed by product type code; null where the code has no text.
const char *const kEditions[] = {
    nullptr,
    "Ultimate",                                // 1
    "Home Basic ",                             // 2
    "Home Premium",                            // 3
    "Enterprise",                              // 4
    "Home Basic N",                            // 5
    "Business",                                // 6
    "Standard",                                // 7
    "Datacenter (full)",                       // 8
    "Small Business",                          // 9
    "Enterprise (full)",                       // 10
    "Starter",                                 // 11
    "Datacenter (core)",                       // 12
    "Standard (core)",                         // 13
    "Enterprise (core)",                       // 14
    "Enterprise for Itanium-based Systems",    // 15
    "Business N",                              // 16
    "Web (full)",                              // 17
    "HPC Edition",                             // 18
    "Storage Server 2008 R2 Essentials",       // 19
    "Storage Express",                         // 20
    "Storage Standard",                        // 21
    "Storage Workgroup",                       // 22
    "Storage Enterprise",                      // 23
    "Essential Solutions",                     // 24
    "Small Business Premium",                  // 25
    "Home Premium N",                          // 26
    "Enterprise N",                            // 27
    "Ultimate N",                              // 28
    "Web (core)",                              // 29
    "Essential Business Management",           // 30
    "Essential Business Security",             // 31
    "Essential Business Messaging",            // 32
    "Foundation",                              // 33
    "Home Server 2011",                        // 34
    "without Hyper-V for Essential Solutions", // 35
    "Standard without Hyper-V",                // 36
    "Datacenter without Hyper-V (full)",       // 37
    "Enterprise without Hyper-V (full)",       // 38
    "Datacenter without Hyper-V (core)",       // 39
    "Standard without Hyper-V (core)",         // 40
    "Enterprise without Hyper-V (core) ",      // 41
    "Hyper-V",                                 // 42
    "Storage Express (core)",                  // 43
    "Storage Standard (core)",                 // 44
    "Storage Workgroup (core)",                // 45
    "Storage Enterprise (core)",               // 46
    "Starter N",                               // 47
    "Professional",                            // 48
    "Professional N",                          // 49
    "Small Business 2011 Essentials",          // 50
    "SB Solutions",                            // 51
    "Solutions Premium ",                      // 52
    "Solutions Premium (core)",                // 53
    "SB Solutions EM",                         // 54
    "SB Solutions EM",                         // 55
    "MultiPoint",                              // 56
    nullptr,                                   // 57
    nullptr,                                   // 58
    "Essential Solution Management",           // 59
    "Essential Solution Additional",           // 60
    "Essential Solution Management SVC",       // 61
    "Essential Solution Additional SVC",       // 62
    "Small Business Premium (core)",           // 63
    "Hyper Core V",                            // 64
    nullptr,                                   // 65
    "Starter E",                               // 66
    "Not supported",                           // 67
    "Home Premium E",                          // 68
    "Professional E",                          // 69
    "Not supported",                           // 70
    "Ultimate E",                              // 71
    "Enterprise (evaluation)",                 // 72
    nullptr,                                   // 73
    nullptr,                                   // 74
    nullptr,                                   // 75
    "MultiPoint Standard (full)",              // 76
    "MultiPoint Premium (full)",               // 77
    nullptr,                                   // 78
    "Standard (evaluation)",                   // 79
    "Datacenter (evaluation)",                 // 80
    nullptr,                                   // 81
    nullptr,                                   // 82
    nullptr,                                   // 83
    "Enterprise N (evaluation)",               // 84
    nullptr,                                   // 85
    nullptr,                                   // 86
    nullptr,                                   // 87
    nullptr,                                   // 88
    nullptr,                                   // 89
    nullptr,                                   // 90
    nullptr,                                   // 91
    nullptr,                                   // 92
    nullptr,                                   // 93
    nullptr,                                   // 94
    "Storage Workgroup (evaluation)",          // 95
    "Storage Standard (evaluation)",           // 96
    nullptr,                                   // 97
    "Standard N",                              // 98
    "Standard China",                          // 99
    "Standard Single Language",                // 100
    "Standard",                                // 101
    nullptr,                                   // 102
    "Professional with Media Center",          // 103
};

// Version numbers alone are not enough, since a workstation and a server can share them; the
// product type picks between the two names. An unlisted version gives an empty string, which the
// caller does not treat as a failure.
QString baseName(const OsVersionInfo &p_Info)
{
    // Just code 1 is a workstation. Domain controllers, servers and unknown codes all take the
    // server names.
    const bool workstation = p_Info.m_ProductType == kProductWorkstation;
    const quint32 build = p_Info.m_BuildNumber;
    if (p_Info.m_MajorVersion == 10 && p_Info.m_MinorVersion == 0) {
        // Build 22631 gives "Windows 11", build 19045 "Windows 10".
        if (workstation)
            return QString::fromLatin1(build >= kBuildWindows11 ? "Windows 11" : "Windows 10");
        // Newest first, because every test is a lower bound. Build 26100 would pass all three, so
        // with the oldest first it would be named Windows Server 2019; build 20348 fails here and
        // stops at the next test.
        if (build >= kBuildServer2025)
            return QStringLiteral("Windows Server 2025");
        if (build >= kBuildServer2022)
            return QStringLiteral("Windows Server 2022");
        if (build >= kBuildServer2019)
            return QStringLiteral("Windows Server 2019");
        // What remains is any server build below 17763, such as 14393.
        return QStringLiteral("Windows Server 2016");
    }
    if (p_Info.m_MajorVersion != 6)
        return QString();
    // Within major version 6 the minor number settles the name and the build plays no part; a
    // minor number above 3 gives an empty name.
    switch (p_Info.m_MinorVersion) {
    case 3:
        return QString::fromLatin1(workstation ? "Windows 8.1 " : "Windows Server 2012 R2 ");
    case 2:
        return QString::fromLatin1(workstation ? "Windows 8 " : "Windows Server 2012 ");
    case 1:
        return QString::fromLatin1(workstation ? "Windows 7 " : "Windows Server 2008 R2 ");
    case 0:
        return QString::fromLatin1(workstation ? "Windows Vista " : "Windows Server 2008 ");
    default:
        return QString();
    }
}

// Walks the bits from lowest to highest, so the texts come in table order whatever the mask. For
// 0x0110 bits 4 and 8 are set, and the result is "TERMINAL SINGLEUSERTS " with its trailing space;
// a mask of 0 gives an empty string.
QString suiteTexts(quint16 p_SuiteMask)
{
    QString texts;
    for (int bit = 0; bit < 16; ++bit) {
        if (p_SuiteMask & (1u << bit))
            texts += QLatin1String(kSuiteTexts[bit]);
    }
    return texts;
}

// Takes the codes one by one, unlike baseName, which tells only workstations from the rest: a
// domain controller has its own text here but shares its Windows name with other servers.
QString productTypeText(quint8 p_ProductType)
{
    switch (p_ProductType) {
    case 1:
        return QStringLiteral("WORKSTATION");
    case 2:
        return QStringLiteral("DOMAIN_CONTROLLER");
    case 3:
        return QStringLiteral("SERVER");
    default:
        return QStringLiteral("UNKNOWN !!");
    }
}
} // namespace

// Always gives some text, so a caller cannot tell an unlisted code from a listed one except by the
// wording.
QString productEditionName(quint32 p_ProductType)
{
    // Taken from the table itself, so entries added at the end are reached without another change.
    // An entry put in the middle would shift every later code.
    constexpr quint32 count = sizeof(kEditions) / sizeof(kEditions[0]);
    // The range is tested before the entry is read: code 48 gives "Professional", code 57 is in
    // range but null, and code 200 is past the end; the last two get the fallback.
    if (p_ProductType < count && kEditions[p_ProductType])
        return QLatin1String(kEditions[p_ProductType]);
    return QStringLiteral("Unknown product");
}

// False means that the query itself failed, and p_Edition is then left as it was. A code without a
// text still counts as success, with "Unknown product" as the edition.
bool getProductEdition(Platform &p_Platform, QString &p_Edition, quint32 p_MajorVersion,
                       quint32 p_MinorVersion)
{
    quint32 productType = 0;
    if (!p_Platform.productInfo(p_MajorVersion, p_MinorVersion, 0, 0, productType))
        return false;
    p_Edition = productEditionName(productType);
    return true;
}

// Builds the description from left to right and assigns p_Version only at the end, so a false
// result leaves it untouched. A workstation with version 10.0, build 22631, product type 48, the
// AMD64 architecture and no service pack becomes "Windows 11 Professional, 64-bit (Build 22631)".
bool getOsVersionString(Platform &p_Platform, QString &p_Version)
{
    OsVersionInfo info;
    if (!p_Platform.versionEx(info))
        return false;
    const quint16 architecture = p_Platform.nativeProcessorArchitecture();
    // Major version 5 passes this test but has no name in baseName, so its description starts with
    // whatever is appended below.
    if (info.m_PlatformId != kPlatformNt || info.m_MajorVersion <= 4)
        return false;

    QString text = baseName(info);
    QString edition;
    // The edition is optional: when its query fails, the text goes on without it and the function
    // still succeeds.
    if (getProductEdition(p_Platform, edition, info.m_MajorVersion, info.m_MinorVersion)
        && !edition.isEmpty())
        text += QLatin1Char(' ') + edition;
    // Any other architecture, ARM64 for one, adds no width and is not an error.
    if (architecture == kArchitectureAmd64)
        text += QLatin1String(", 64-bit");
    else if (architecture == kArchitectureIntel)
        text += QLatin1String(", 32-bit");
    // Follows the width directly, as in ", 64-bit Service Pack 1".
    if (!info.m_CsdVersion.isEmpty())
        text += QLatin1Char(' ') + info.m_CsdVersion;

    // Both at once, so that a '%' in the service-pack text is never taken for a placeholder.
    p_Version = QStringLiteral("%1 (Build %2)").arg(text, QString::number(info.m_BuildNumber));
    return true;
}

QByteArray osVersionReport(Platform &p_Platform)
{
    OsVersionInfo info; // stays all zero when the query fails
    // The result is ignored because the raw lines are printed in either case. getOsVersionString
    // makes its own query, so the description does not depend on this one.
    p_Platform.versionEx(info);

    QString description;
    if (!getOsVersionString(p_Platform, description))
        description = QStringLiteral("UNKNOWN");

    QByteArray report;
    QTextStream stream(&report, QIODevice::WriteOnly);
    stream << "Operating System:  " << description << Qt::endl;
    // Eight hex digits with leading zeros, then the same mask in words: 0x0110 prints as
    // "0x00000110 ( TERMINAL SINGLEUSERTS )". The space before the closing bracket comes from the
    // last suite text, so none is added here.
    stream << "Suitemask:         0x" << QStringLiteral("%1").arg(info.m_SuiteMask, 8, 16, QLatin1Char('0'))
           << " ( " << suiteTexts(info.m_SuiteMask) << ")" << Qt::endl;
    stream << "MajorVersion:      " << info.m_MajorVersion << Qt::endl;
    stream << "MinorVersion:      " << info.m_MinorVersion << Qt::endl;
    stream << "ServicePackMajor:  " << info.m_ServicePackMajor << Qt::endl;
    stream << "ServicePackMinor:  " << info.m_ServicePackMinor << Qt::endl;
    stream << "BuildNumber:       " << info.m_BuildNumber << Qt::endl;
    stream << "PlatformId:        " << info.m_PlatformId << Qt::endl;
    // Shows the code beside its text, so an unlisted code can still be read; after a failed query
    // the line ends in "0 ( UNKNOWN !! )".
    stream << "ProductType:       " << unsigned(info.m_ProductType) << " ( " << productTypeText(info.m_ProductType)
           << " )" << Qt::endl;
    return report;
}
