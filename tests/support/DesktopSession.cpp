/*
 * Runs the desktop program in end-to-end tests under a private X display. DesktopSession starts a
 * display server that names its own display on standard output, then starts openbox on it,
 * retrying over a list of attempts. It wraps xdotool, xclip and a screenshot helper, each with
 * DISPLAY pointed at that display. RunningApp takes a started session and builds an environment
 * whose home and XDG folders sit in its own temporary folder. It then seeds the defaults file,
 * launches the program, waits for its window, and exposes its log, stored downloads, socket path
 * and process controls. The session must be started before a RunningApp is constructed, because
 * the display is copied into its environment then.
 */
#include "support/DesktopSession.h"

#include "model/DownloadItem.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"
#include "support/FileChecks.h"
#include "support/Wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>

#include <signal.h>
#include <unistd.h>

namespace rw::test {

namespace {

void stopProcess(QProcess* process)
{
    // Asks the process to end (SIGTERM on Unix) and gives it five seconds, then kills it and waits
    // again. A null or already finished process is left alone.
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(5000);
    }
}

} // namespace

// ---------------------------------------------------------------- desktop session

DesktopSession::DesktopSession() = default;

DesktopSession::~DesktopSession()
{
    stop();
}

void DesktopSession::stop()
{
    // The window manager is stopped before the X server it is connected to. Clearing m_display
    // leaves the session with no display until the next start.
    stopProcess(m_windowManager.get());
    stopProcess(m_server.get());
    m_windowManager.reset();
    m_server.reset();
    m_display.clear();
}

// Tries each attempt in order until one comes up. On success, m_failure keeps the earlier tries'
// reasons, which go to stderr only if there were any. After each failure, stop() discards the
// half-started processes before the next try. With no attempts, or when all fail, the result is
// false and m_failure lists every reason.
bool DesktopSession::start(const QList<Attempt>& attempts)
{
    QStringList failures;
    for (qsizetype i = 0; i < attempts.size(); ++i) {
        const QString why = startOnce(attempts.at(i));
        if (why.isEmpty()) {
            m_failure = failures.join(QLatin1Char('\n'));
            if (!failures.isEmpty())
                std::fprintf(stderr, "A private X display came up at try %lld after:\n%s\n",
                    static_cast<long long>(i + 1), qPrintable(m_failure));
            return true;
        }
        failures << QStringLiteral("try %1: %2").arg(i + 1).arg(why);
        stop();
    }
    m_failure = QStringLiteral("no private X display:\n") + failures.join(QLatin1Char('\n'));
    return false;
}

QString DesktopSession::startOnce(const Attempt& attempt)
{
    // Xvfb picks a free display itself and writes its number to the descriptor we name (its standard output).
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->start(attempt.server, attempt.serverArguments);
    if (!m_server->waitForStarted(10000))
        return QStringLiteral("%1 did not start: %2").arg(attempt.server, m_server->errorString());
    QByteArray number;
    // Output may arrive in pieces, so it accumulates until a newline ends the number or the server
    // exits.
    waitUntil(
        [&] {
            number += m_server->readAllStandardOutput();
            return number.contains('\n') || m_server->state() == QProcess::NotRunning;
        },
        attempt.displayTimeoutMs);
    // No newline means the timeout passed or the server ended. The server's standard error is
    // added to the reason when it has any.
    if (!number.contains('\n')) {
        const QString said = QString::fromLocal8Bit(m_server->readAllStandardError()).trimmed();
        return QStringLiteral("%1 named no display within %2 ms%3%4")
            .arg(attempt.server)
            .arg(attempt.displayTimeoutMs)
            .arg(m_server->state() == QProcess::NotRunning ? QStringLiteral(" (it ended)") : QString())
            .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said);
    }
    // The server prints a bare number followed by a newline, e.g. 99, which becomes ":99".
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    m_windowManager = std::make_unique<QProcess>();
    // openbox gets DISPLAY for the new server. Its standard output is discarded and its errors go
    // to the test's own stderr.
    m_windowManager->setProcessEnvironment(env);
    m_windowManager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager->setStandardOutputFile(QProcess::nullDevice());
    m_windowManager->start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    if (!m_windowManager->waitForStarted(10000))
        return QStringLiteral("openbox did not start: %1").arg(m_windowManager->errorString());
    // The manager has taken the screen once it publishes its desktops on the root window; with several
    // sessions starting at once on a busy machine that can take a while.
    const bool managed = waitUntil(
        [&] {
            bool ok = false;
            // Each probe gets two seconds, so one hung xdotool cannot use up the whole manager
            // timeout.
            xdotool({ QStringLiteral("get_desktop") }, &ok, 2000);
            return ok;
        },
        attempt.managerTimeoutMs);
    if (!managed)
        return QStringLiteral("openbox did not take display %1 within %2 ms")
            .arg(m_display)
            .arg(attempt.managerTimeoutMs);
    return {};
}

QString DesktopSession::xdotool(const QStringList& arguments, bool* ok, int timeoutMs) const
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    const bool finished = tool.waitForFinished(timeoutMs);
    // ok is true only when xdotool finished within timeoutMs, exited normally and returned 0. The
    // trimmed output is returned even when ok is false.
    if (ok)
        *ok = finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QString DesktopSession::waitForWindow(const QString& titlePattern, int timeoutMs) const
{
    QString id;
    waitUntil(
        [&] {
            bool ok = false;
            const QString found = xdotool(
                { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern },
                &ok, 5000);
            // search prints one window id per line and the first is kept. A failed search counts
            // as no window, so polling continues until timeoutMs.
            id = ok ? found.section(QLatin1Char('\n'), 0, 0) : QString();
            return !id.isEmpty();
        },
        timeoutMs);
    return id;
}

int DesktopSession::visibleWindowsTitled(const QString& titlePattern) const
{
    bool ok = false;
    const QString ids
        = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern },
            &ok, 5000);
    // Counts the non-empty id lines. A failed search counts as zero.
    return ok ? int(ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()) : 0;
}

void DesktopSession::typeAddress(const QString& address) const
{
    // The keystrokes go to whichever window has the focus: ctrl+l, then the address typed with 5
    // ms between keys, then Return.
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+l") });
    xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), address });
    xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
}

QString DesktopSession::pasted(bool selection) const
{
    QProcess reader;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    reader.setProcessEnvironment(env);
    // true reads the primary selection and false the clipboard. Unlike xdotool's output, the text
    // is not trimmed.
    reader.start(QStringLiteral("xclip"),
        { QStringLiteral("-o"), QStringLiteral("-selection"),
            selection ? QStringLiteral("primary") : QStringLiteral("clipboard") });
    reader.waitForFinished(10000);
    return QString::fromUtf8(reader.readAllStandardOutput());
}

QPoint DesktopSession::activeWindowOrigin() const
{
    bool ok = false;
    const QString window = xdotool({ QStringLiteral("getactivewindow") }, &ok, 5000);
    if (!ok || window.isEmpty())
        return {};
    // The window's corner is found by moving the pointer there and reading the pointer position
    // back, so the pointer is left on that corner. A failure at any step gives QPoint(), the same
    // as a window really at 0,0.
    xdotool(
        { QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("0"), QStringLiteral("0") });
    const QRegularExpressionMatch corner = QRegularExpression(QStringLiteral("x:(\\d+) y:(\\d+)"))
                                               .match(xdotool({ QStringLiteral("getmouselocation") }));
    return corner.hasMatch() ? QPoint(corner.captured(1).toInt(), corner.captured(2).toInt()) : QPoint();
}

// Scans the rows of area, clipped to the image, and returns the centre row of each run of rows
// holding a pixel darker than lightness. The extra pass at bottom + 1 checks no pixels, so a run
// that reaches the bottom edge is still closed. For example, dark rows 10 to 14 open at y = 10 and
// close at y = 15, giving (10 + 14) / 2 = 12. An image that fails to load clips the area to
// nothing and gives an empty list.
QList<int> DesktopSession::darkBands(const QString& screenshotPath, const QRect& area, int lightness)
{
    QList<int> centres;
    const QImage screen(screenshotPath);
    const QRect inside = area.intersected(screen.rect());
    int top = -1;
    for (int y = inside.top(); y <= inside.bottom() + 1; ++y) {
        bool dark = false;
        // A row's scan stops at its first dark pixel.
        for (int x = inside.left(); y <= inside.bottom() && x <= inside.right() && !dark; ++x)
            dark = screen.pixelColor(x, y).lightness() < lightness;
        if (dark && top < 0)
            top = y;
        if (!dark && top >= 0) {
            centres.append((top + y - 1) / 2);
            top = -1;
        }
    }
    return centres;
}

QString DesktopSession::screenshot(const QString& name) const
{
    // Screenshots collect in the build tree under e2e-screens, one PNG per name.
    const QString folder = QStringLiteral(REELWRIGHT_BINARY_DIR "/e2e-screens");
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    QProcess shot;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    shot.setProcessEnvironment(env);
    shot.start(QStringLiteral(REELWRIGHT_BINARY_DIR "/reelwright_x11shot"), { path });
    // An empty result means the helper ran past 20 s or exited non-zero.
    if (!shot.waitForFinished(20000) || shot.exitCode() != 0)
        return {};
    return path;
}

// ---------------------------------------------------------------- the program

RunningApp::RunningApp(const DesktopSession& session)
    : m_session(session)
{
    // seedPreferences writes these entries into the defaults file. Tests may change preferences
    // and environment before calling start.
    preferences.insert(RWUserDefaults::kCopyrightComplianceOfThirdPartyKey, true);
    preferences.insert(RWUserDefaults::kWelcomeScreenWasShownKey, true);
    environment = buildEnvironment();
}

RunningApp::~RunningApp()
{
    stopProcess(m_process.get());
    // Qt takes the first thread that uses it for its main thread: had a start-up worker got there first, the
    // program's own timers and queued calls would misbehave in ways no single test is sure to see.
    EXPECT_FALSE(log().contains(QStringLiteral("was not created in the main() thread"))) << qPrintable(log());
}

QString RunningApp::downloadsFolder() const
{
    return m_home.filePath(QStringLiteral("Downloads"));
}

QString RunningApp::finishedFile(const QString& pattern, const QByteArray& bytes) const
{
    // Searches the downloads folder and its subfolders for a file matching pattern with exactly
    // these bytes. Paths inside a folder whose name ends in ".rw" are skipped, and sizes are
    // compared first so only same-sized files are read.
    QDirIterator files(downloadsFolder(), { pattern }, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!path.contains(QLatin1String(".rw/")) && QFileInfo(path).size() == bytes.size() && readFile(path) == bytes)
            return path;
    }
    return {};
}

QString RunningApp::logPath() const
{
    // Lies under the folder handed to the program as XDG_STATE_HOME.
    return m_home.filePath(QStringLiteral("state/Reelwright/Reelwright.log"));
}

QString RunningApp::log() const
{
    return QString::fromUtf8(readFile(logPath()));
}

QString RunningApp::defaultsPath() const
{
    return m_home.filePath(QStringLiteral("config/Reelwright/defaults.json"));
}

QList<std::shared_ptr<DownloadItem>> RunningApp::storedDownloads() const
{
    // Reads the defaults file afresh on every call. Entries that do not convert to a DownloadItem
    // are skipped.
    UserDefaults stored(defaultsPath());
    QList<std::shared_ptr<DownloadItem>> items;
    for (const QVariant& entry : stored.value(RWUserDefaults::kDownloadsListKey).toList())
        if (auto item = DownloadItem::itemFromDictionaryRepresentation(entry.toMap()))
            items.append(item);
    return items;
}

QProcessEnvironment RunningApp::buildEnvironment() const
{
    // The runtime folder is made owner-only, as the XDG base directory rules require of
    // XDG_RUNTIME_DIR.
    const QString runtime = m_home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Home, state, config, data and cache all point into m_home, so the program's log, defaults
    // and runtime files stay in this object's temporary folder.
    env.insert(QStringLiteral("HOME"), m_home.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_home.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("DISPLAY"), m_session.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The web engine runs without its sandbox or GPU and with background networking off.
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(
        QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu --disable-background-networking"));
    // These inherited variables are dropped so values from the environment running the tests do
    // not reach the program.
    env.remove(QStringLiteral("REELWRIGHT_QUIT_AFTER_LAUNCH"));
    env.remove(QStringLiteral("SESSION_MANAGER"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

void RunningApp::seedPreferences() const
{
    QDir().mkpath(QFileInfo(defaultsPath()).path());
    QDir().mkpath(downloadsFolder());
    UserDefaults store(defaultsPath());
    // Unless the caller supplied current user preferences, they are set to point downloads at
    // downloadsFolder().
    QVariantMap userPreferences { { RWUserDefaults::kPathToDownloadsFolderKey, downloadsFolder() } };
    for (auto it = preferences.cbegin(); it != preferences.cend(); ++it)
        store.setValue(it.key(), it.value());
    if (!preferences.contains(RWUserDefaults::kCurrentUserPreferencesKey))
        store.setValue(RWUserDefaults::kCurrentUserPreferencesKey, userPreferences);
    // Writes the file to disk before the program is started and reads it.
    store.synchronize();
}

// Seeds the defaults, then launches the program with no standard input and its output forwarded.
// It waits for a visible window titled exactly Reelwright. Returns false if the process does not
// start within 30 s or no such window appears.
bool RunningApp::start(const QStringList& arguments)
{
    seedPreferences();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    m_process->start(QStringLiteral(REELWRIGHT_BINARY_DIR "/reelwright"), arguments);
    if (!m_process->waitForStarted(30000))
        return false;
    m_windowId = m_session.waitForWindow(QStringLiteral("^Reelwright$"));
    if (m_windowId.isEmpty())
        return false;
    // Keys typed next go to the window as it comes up: on a busy machine the manager may not have given it the
    // focus yet.
    m_session.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_windowId }, nullptr, 10000);
    return true;
}

// Runs a second instance with the same environment and waits for it to end. Returns its exit code,
// or -1 when it crashed or ran past timeoutMs and was killed.
int RunningApp::runAnother(const QStringList& arguments, int timeoutMs) const
{
    QProcess other;
    other.setProcessEnvironment(environment);
    other.setStandardInputFile(QProcess::nullDevice());
    other.setProcessChannelMode(QProcess::ForwardedChannels);
    other.start(QStringLiteral(REELWRIGHT_BINARY_DIR "/reelwright"), arguments);
    if (!other.waitForFinished(timeoutMs)) {
        other.kill();
        other.waitForFinished(5000);
        return -1;
    }
    return other.exitStatus() == QProcess::NormalExit ? other.exitCode() : -1;
}

bool RunningApp::waitForLog(const QString& text, int timeoutMs) const
{
    // Rereads the whole log file on each poll.
    return waitUntil([&] { return log().contains(text); }, timeoutMs);
}

bool RunningApp::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString RunningApp::loadedLibraries() const
{
    if (!isRunning())
        return {};
    // The process's memory map in /proc lists each mapped library file. The result is empty when
    // the process is not running or the map cannot be read.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(m_process->processId()));
    return maps.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(maps.readAll()) : QString();
}

void RunningApp::killHard()
{
    if (!m_process)
        return;
    // Kills without giving the program a chance to clean up, then waits up to ten seconds for it
    // to end.
    m_process->kill();
    m_process->waitForFinished(10000);
}

void RunningApp::sendSignal(int signalNumber) const
{
    // Nothing is sent once the process has ended.
    if (isRunning())
        ::kill(pid_t(m_process->processId()), signalNumber);
}

QString RunningApp::socketPath() const
{
    // Named after the user id, inside the runtime folder handed to the program as XDG_RUNTIME_DIR.
    return m_home.filePath(QStringLiteral("runtime/reelwright-%1.socket").arg(::getuid()));
}

int RunningApp::waitForExit(int timeoutMs)
{
    // Returns -1 when there is no process, when it did not end within timeoutMs, or when it did
    // not exit normally; otherwise returns its exit code.
    if (!m_process)
        return -1;
    if (!waitUntil([&] { return m_process->state() == QProcess::NotRunning; }, timeoutMs))
        return -1;
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

} // namespace rw::test
