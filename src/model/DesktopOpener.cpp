/*
 * Opens a URL through a test opener when one is set, otherwise through the desktop services. On
 * failure it logs a warning and shows a warning alert that names the URL and what was tried.
 */
#include "model/DesktopOpener.h"

#include "model/Localizer.h"
#include "platform/Alerts.h"

#include <QDebug>
#include <QDesktopServices>

namespace rw {

namespace {

// The opener is a function-local static, so it exists on first use and stays empty until a test
// sets one.
DesktopOpener::Opener& testOpener()
{
    static DesktopOpener::Opener opener;
    return opener;
}

QString shown(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toDisplayString();
}

} // namespace

bool DesktopOpener::open(const QUrl& url, const QString& tried)
{
    const bool opened = testOpener() ? testOpener()(url) : QDesktopServices::openUrl(url);
    if (opened)
        return true;
    // With no description from the caller, the alert names a file program or a browser, depending
    // on whether the URL is a local file.
    if (!tried.isEmpty())
        reportFailure(url, tried);
    else
        reportFailure(url,
            Localizer::localizedStringForKey(url.isLocalFile() ? QStringLiteral("openOutsideTriedFileProgram")
                                                               : QStringLiteral("openOutsideTriedBrowser")));
    return false;
}

void DesktopOpener::reportFailure(const QUrl& url, const QString& tried)
{
    qWarning().noquote() << "Nothing could open" << shown(url) << "- tried" << tried;
    Alerts::Request request;
    request.style = Alerts::Warning;
    request.message = Localizer::formattedStringForKey(QStringLiteral("alertCannotOpenMessage"), { shown(url) });
    request.informativeText = Localizer::formattedStringForKey(QStringLiteral("alertCannotOpenInfo"), { tried });
    Alerts::instance().run(request);
}

void DesktopOpener::setOpenerForTesting(Opener opener)
{
    testOpener() = std::move(opener);
}

} // namespace rw
