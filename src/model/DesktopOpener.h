#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace rw {

// Hands an address or a file to the desktop: the browser, the file manager, the file's own program. When
// nothing takes it (no browser or file manager installed or set up), the user is told in an alert that says
// what was tried, and the log gets the same line: a command that silently does nothing looks broken.
class DesktopOpener
{
public:
    // Opens the address with the desktop's default program; false, after telling the user, when none could.
    // tried names what was tried when it was more than the default program.
    static bool open(const QUrl& url, const QString& tried = {});
    // Tells the user and the log that url could not be opened, naming what was tried.
    static void reportFailure(const QUrl& url, const QString& tried);

    // Replaces the desktop's opener (tests); an empty one restores it.
    using Opener = std::function<bool(const QUrl&)>;
    static void setOpenerForTesting(Opener opener);
};

} // namespace rw
