/*
 * Combines the short version and the build number of a bundle's info map into one version text, or
 * nothing when that can't be done unambiguously.
 */
#include "feedback/FRApplication.h"

#include "feedback/BundleInfo.h"

namespace rw {

std::optional<QString> FRApplication::applicationShortVersion(const QVariantMap& info)
{
    const auto shortVersion = info.constFind(QStringLiteral("CFBundleShortVersionString"));
    const auto build = info.constFind(QStringLiteral("CFBundleVersion"));
    if (shortVersion == info.constEnd() || build == info.constEnd())
        return std::nullopt;
    const QString buildText = build->toString();
    // Short "1.4" and build "27" give "1.4.27"; a build of "2.7" would blur the split, so it
    // yields nothing.
    if (buildText.contains(QLatin1Char('.')))
        return std::nullopt;
    return QStringLiteral("%1.%2").arg(shortVersion->toString(), buildText);
}

std::optional<QString> FRApplication::applicationShortVersion()
{
    return applicationShortVersion(BundleInfo::mainBundle().info);
}

} // namespace rw
