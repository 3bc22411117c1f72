#include "app/TerminationSignals.h"

#include <QSocketNotifier>
#include <QtDebug>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace rw {

namespace {

constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };

// Written from the signal handler, so plain descriptors only.
std::atomic<int> g_writeEnd { -1 };
int g_readEnd = -1;

void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a wake-up; losing this byte loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void closeEnds()
{
    const int writeEnd = g_writeEnd.exchange(-1);
    if (writeEnd >= 0)
        ::close(writeEnd);
    if (g_readEnd >= 0)
        ::close(g_readEnd);
    g_readEnd = -1;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    if (g_readEnd >= 0) {
        qWarning("Termination signals: already handled by another instance");
        return;
    }
    int ends[2];
    // Close-on-exec: converter children must not inherit the pipe.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Termination signals: no pipe (%s); they keep their default action", std::strerror(errno));
        return;
    }
    g_readEnd = ends[0];
    g_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);

    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls: a signal in the middle of a write must not turn into a failed save.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kSignals) {
        if (::sigaction(signalNumber, &action, nullptr) != 0)
            qWarning(
                "Termination signals: signal %d keeps its default action (%s)", signalNumber, std::strerror(errno));
    }
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    for (const int signalNumber : kSignals)
        std::signal(signalNumber, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    closeEnds();
}

void TerminationSignals::readPending()
{
    unsigned char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(g_readEnd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit received(int(bytes[i]));
    }
}

} // namespace rw
