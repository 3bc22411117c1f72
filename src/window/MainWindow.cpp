/*
 * Handles the frame's events: a close is ignored and becomes closeRequested, and drags are
 * accepted only when droppedAddress finds a web address, which a drop then hands on through
 * addressDropped.
 */
#include "window/MainWindow.h"

#include "fetchcore/SiteAddresses.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace rw {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setAcceptDrops(true);
}

QString MainWindow::droppedAddress(const QMimeData* data)
{
    if (!data)
        return {};
    // Links are tried before text, each in order; the first web address wins, and when none
    // qualifies the text still gets its turn.
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            if (fetchcore::SiteAddresses::isWebAddress(url))
                return url.toString(QUrl::FullyEncoded);
        }
    }
    if (data->hasText()) {
        const QString text = data->text().trimmed();
        // One address, not a paragraph that happens to contain one.
        if (!text.contains(QLatin1Char('\n'))) {
            // Strict parsing leaves malformed text invalid instead of repairing it into an
            // address.
            const QUrl url(text, QUrl::StrictMode);
            if (fetchcore::SiteAddresses::isWebAddress(url))
                return url.toString(QUrl::FullyEncoded);
        }
    }
    return {};
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The application answers: it may ask about running downloads first, then quits or keeps running.
    event->ignore();
    emit closeRequested();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedAddress(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    // Checked on every move as well as on entry, so the drop cursor matches what dropEvent will
    // take.
    if (!droppedAddress(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QString address = droppedAddress(event->mimeData());
    if (address.isEmpty())
        return;
    event->acceptProposedAction();
    emit addressDropped(address);
}

} // namespace rw
