#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace rw {

// The version text of reports.
class FRApplication
{
public:
    // "<short version>.<build>" when both keys are present and the build holds no "."; nothing otherwise.
    static std::optional<QString> applicationShortVersion(const QVariantMap& info);
    // The same for this program.
    static std::optional<QString> applicationShortVersion();
};

} // namespace rw
