// The floor of the start-up benchmark: a bare Qt main window that leaves at its first paint, noting when.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>

#include <cstdio>

#include <time.h>

namespace {

// Reacts to the window's first Paint event only. m_done keeps later paints from printing again or
// queueing a second quit.
class QuitAfterFirstPaint : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            timespec now {};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            // Seconds and nanoseconds from the monotonic clock are joined into one count, e.g. 2 s
            // and 5 ns give 2000000005. The value can only be compared with other monotonic
            // readings taken on the same machine.
            std::printf("Main window painted (monotonic %lld ns)\n", qint64(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            // The quit is queued, so it runs after the event loop gets control back, not from
            // inside the filter.
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        }
        // Passes the event on, so the window still paints.
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(1000, 680);
    QuitAfterFirstPaint quitter;
    // The filter is installed before show(), so the first paint cannot come before it.
    window.installEventFilter(&quitter);
    window.show();
    return app.exec();
}
