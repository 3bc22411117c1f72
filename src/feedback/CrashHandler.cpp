/*
 * Records each launch in a marker file and notes a fatal signal in it, so the next launch can tell
 * whether the run before it crashed. install() reads and parses the old marker, truncates it to a
 * "started <seconds>" line, keeps the descriptor in g_markerFd and installs the handlers. On a
 * fatal signal, onFatalSignal appends "signal <number> <seconds>" using only preformatted text and
 * write(), then re-raises the signal. parseMarker() turns those lines back into a PreviousRun.
 */
#include "feedback/CrashHandler.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QtDebug>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace rw {

namespace {

// The signals install() catches; each gets the same handler and flags.
constexpr int kFatalSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };

// Shared between install() and the handler; -1 means no marker is open, so the handler writes
// nothing.
int g_markerFd = -1;
// Room for the handler when the stack itself overflowed.
alignas(16) char g_alternateStack[64 * 1024];

// Appends the decimal digits of value; async-signal-safe.
char* appendNumber(char* at, long long value)
{
    char digits[24];
    int count = 0;
    bool negative = value < 0;
    // Negating through unsigned keeps the most negative value representable, where -value would
    // overflow.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude && count < 23);
    if (negative)
        *at++ = '-';
    while (count)
        *at++ = digits[--count];
    return at;
}

char* appendText(char* at, const char* text)
{
    while (*text)
        *at++ = *text++;
    return at;
}

// Only write(2), time(2) and raise(3) here: all async-signal-safe.
void onFatalSignal(int signal)
{
    // write() may change errno, and the interrupted code may still read it afterwards.
    const int savedErrno = errno;
    if (g_markerFd >= 0) {
        // The longest line, "signal " plus two 20-digit numbers, a space and a newline, is about
        // 49 characters, within 64.
        char line[64];
        char* at = appendText(line, "signal ");
        at = appendNumber(at, signal);
        *at++ = ' ';
        at = appendNumber(at, static_cast<long long>(::time(nullptr)));
        *at++ = '\n';
        [[maybe_unused]] const ssize_t written = ::write(g_markerFd, line, static_cast<size_t>(at - line));
    }
    errno = savedErrno;
    // SA_RESETHAND put the default action back: the raised signal ends the process once the handler returns, and
    // a fault re-executes the faulting instruction under the default action anyway.
    ::raise(signal);
}

void installHandlers()
{
    // Without an alternate stack, a stack-overflow SIGSEGV would have no room to run the handler.
    stack_t stack {};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action
    {
    };
    action.sa_handler = &onFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND makes a second fault take the default action instead of re-entering the
    // handler; SA_ONSTACK uses the stack set up above.
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (int signal : kFatalSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace

CrashHandler::PreviousRun CrashHandler::parseMarker(const QByteArray& text)
{
    PreviousRun run;
    for (const QByteArray& line : text.split('\n')) {
        // simplified() drops a trailing "\r" and repeated spaces, so "signal  11  1700" still
        // splits into three fields.
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool ok = false;
        if (fields.size() == 2 && fields[0] == "started") {
            const qint64 seconds = fields[1].toLongLong(&ok);
            if (ok)
                run.startedAt = QDateTime::fromSecsSinceEpoch(seconds);
        } else if (fields.size() == 3 && fields[0] == "signal") {
            const int signal = fields[1].toInt(&ok);
            bool timeOk = false;
            const qint64 seconds = fields[2].toLongLong(&timeOk);
            // Only the first valid signal line counts; a bad time still marks the crash but leaves
            // crashedAt null.
            if (ok && signal > 0 && !run.crashed) {
                run.crashed = true;
                run.signal = signal;
                if (timeOk)
                    run.crashedAt = QDateTime::fromSecsSinceEpoch(seconds);
            }
        }
    }
    return run;
}

QString CrashHandler::describeSignal(int signal)
{
    const char* name = ::strsignal(signal);
    return name ? QStringLiteral("signal %1 (%2)").arg(signal).arg(QString::fromLocal8Bit(name))
                : QStringLiteral("signal %1").arg(signal);
}

QString CrashHandler::defaultMarkerPath()
{
    return QDir(Paths::applicationSupportFolder()).filePath(QStringLiteral("crash-marker"));
}

CrashHandler::PreviousRun CrashHandler::install(const QString& markerPath)
{
    PreviousRun previous;
    QFile old(markerPath);
    // Reads at most 4096 bytes, more than a started line and a few signal lines need; a missing
    // file leaves the run not crashed.
    if (old.open(QIODevice::ReadOnly))
        previous = parseMarker(old.read(4096));
    old.close();

    QDir().mkpath(QFileInfo(markerPath).absolutePath());
    const QByteArray path = QFile::encodeName(markerPath);
    // O_TRUNC drops the previous run's lines, O_APPEND puts the handler's line after "started",
    // and 0600 keeps the file private to the user.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        qWarning().noquote() << "Can't open the crash marker" << markerPath << ":" << ::strerror(errno);
        return previous;
    }
    const QByteArray started = "started " + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '\n';
    if (::write(fd, started.constData(), static_cast<size_t>(started.size())) < 0)
        qWarning().noquote() << "Can't write the crash marker" << markerPath << ":" << ::strerror(errno);
    // A second install() replaces the earlier descriptor rather than leaking it.
    if (g_markerFd >= 0)
        ::close(g_markerFd);
    g_markerFd = fd;
    // Handlers are installed only after the descriptor is set, so a signal never finds a stale
    // descriptor.
    installHandlers();
    return previous;
}

} // namespace rw
