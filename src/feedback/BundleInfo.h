#pragma once

#include <QString>
#include <QVariantMap>

namespace rw {

// What a report says about the program: its identifier, the file it runs from and its version keys
// ("CFBundleShortVersionString", "CFBundleVersion").
struct BundleInfo
{
    QString identifier;
    QString executablePath;
    QVariantMap info;

    // This process: the desktop identifier, the running executable, and the version the build carries split into
    // the short version (major.minor) and the build number (the rest).
    static BundleInfo mainBundle();
};

} // namespace rw
