#pragma once

#include <QString>

#include <functional>

namespace rw {

// Shows a file or folder in the desktop's file manager. Tests replace the action so nothing is opened.
class FileRevealer
{
public:
    // Starts showing path; false when it cannot be shown (nothing exists there).
    using Action = std::function<bool(const QString& path)>;

    static bool reveal(const QString& path);
    // An empty action restores the desktop one.
    static void setActionForTesting(Action action);
};

} // namespace rw
