/*
 * Builds the program's bundle description: a fixed identifier, the running executable, and the
 * build's version split at its dots into short version and build number (for example "1.4.27"
 * gives "1.4" and "27").
 */
#include "feedback/BundleInfo.h"

#include <QCoreApplication>
#include <QStringList>

namespace rw {

BundleInfo BundleInfo::mainBundle()
{
    BundleInfo bundle;
    bundle.identifier = QStringLiteral("reelwright");
    bundle.executablePath
        = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QStringLiteral("/proc/self/exe");
    const QStringList parts = QStringLiteral(REELWRIGHT_VERSION).split(QLatin1Char('.'));
    bundle.info.insert(QStringLiteral("CFBundleShortVersionString"), parts.mid(0, 2).join(QLatin1Char('.')));
    if (parts.size() > 2)
        bundle.info.insert(QStringLiteral("CFBundleVersion"), parts.mid(2).join(QLatin1Char('.')));
    return bundle;
}

} // namespace rw
