#pragma once

#include <QString>

#include <optional>

namespace rw {

// The completed fraction of a download shown on its package folder, as the extended attribute file managers
// read ("user.com.apple.progress.fractionCompleted", the "%f" text of the fraction). File systems without
// user attributes simply show no progress.
class FolderProgressMarker
{
public:
    static inline const char* const kAttributeName = "user.com.apple.progress.fractionCompleted";

    // Writes fraction (limited to 0..1) on path. False when the attribute could not be written for a reason
    // other than the file system not supporting it.
    static bool setFraction(const QString& path, double fraction);
    // Removes the marker; a path without one is fine.
    static bool remove(const QString& path);
    // The marker's fraction, or nullopt when there is none (or it cannot be read).
    static std::optional<double> fraction(const QString& path);
    // Whether the file system holding path accepts user attributes.
    static bool isSupportedAt(const QString& path);
};

} // namespace rw
