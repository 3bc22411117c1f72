#pragma once

#include <QObject>

class QSocketNotifier;

namespace rw {

// SIGTERM (logout, kill), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal closed) as an ordinary event on
// the main thread: the handler only writes the signal's number to a pipe, and the pipe's notifier emits
// received(). Without this the process would die where it stood, leaving its socket file, its list unsaved and
// its converter children running. One instance per process; the handlers return to the default when it goes.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or a handler could not be set up (logged); the signals then keep their default.
    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace rw
