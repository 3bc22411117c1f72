#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

namespace rw {
class DownloadItem;
}

namespace rw::test {

// A private X display (Xvfb) with a window manager, for running the real program as a person would: typing
// into its window with xdotool, closing it through the window manager, taking screenshots. Everything it
// starts is stopped when it goes.
class DesktopSession
{
public:
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // One try to bring a display up: the X server's command (Xvfb, which picks a free display itself and names it
    // on its standard output) and how long it and the window manager may take on a loaded machine.
    struct Attempt
    {
        QString server = QStringLiteral("Xvfb");
        QStringList serverArguments = { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") };
        int displayTimeoutMs = 20000;
        int managerTimeoutMs = 30000;
    };
    static QList<Attempt> defaultAttempts() { return QList<Attempt>(3); }

    // Brings up a display with its window manager. A display that does not come up in time (a busy machine) is
    // stopped and a fresh one tried, up to one try per attempt; false when none came up, and failure() then says
    // what each try met, so a real fault is never hidden behind the retries.
    bool start(const QList<Attempt>& attempts = defaultAttempts());
    QString failure() const { return m_failure; }
    QString display() const { return m_display; }

    // Runs xdotool with these arguments on the display; its standard output, trimmed. ok: it exited 0.
    QString xdotool(const QStringList& arguments, bool* ok = nullptr, int timeoutMs = 20000) const;
    // The id of the first visible window whose title matches the pattern, waiting up to timeoutMs.
    QString waitForWindow(const QString& titlePattern, int timeoutMs = 30000) const;
    // How many visible windows have a title matching the pattern now (0 when xdotool fails).
    int visibleWindowsTitled(const QString& titlePattern) const;
    // Types the address into the focused window's address field as a person would: the browsers' key, the
    // text, Return.
    void typeAddress(const QString& address) const;
    // What another program pastes now: the desktop's selection (a middle-click paste) or the clipboard.
    QString pasted(bool selection) const;
    // Saves the whole screen as <build>/e2e-screens/<name>.png; returns the path ("" on failure).
    QString screenshot(const QString& name) const;
    // Where the content of the window that has the keys starts on the screen now: the pointer put on its corner and
    // read back (a null point when there is no such window). Showing the web view gives the program's window another
    // native one, which the manager may place elsewhere.
    QPoint activeWindowOrigin() const;
    // The vertical centres, top down, of the bands of the screenshot's area that hold a pixel darker than the given
    // lightness (rows of text, the buttons of a list).
    static QList<int> darkBands(const QString& screenshotPath, const QRect& area, int lightness = 110);

private:
    // One try; why it failed, or "".
    QString startOnce(const Attempt& attempt);
    void stop();

    QString m_display;
    QString m_failure;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
};

// The real reelwright binary with every per-user folder inside a temporary home, on a desktop session.
class RunningApp
{
public:
    explicit RunningApp(const DesktopSession& session);
    ~RunningApp();

    // Preferences the program finds at launch (as if set at an earlier run). The compliance notice is
    // agreed to unless a test removes that key.
    QVariantMap preferences;
    QProcessEnvironment environment;

    QString home() const { return m_home.path(); }
    QString downloadsFolder() const;
    // A finished file of the downloads folder (outside any package) named by the pattern and holding exactly these
    // bytes; "" while there is none.
    QString finishedFile(const QString& pattern, const QByteArray& bytes) const;
    QString logPath() const;
    QString log() const;
    QString defaultsPath() const;
    // The downloads list as the program stored it last.
    QList<std::shared_ptr<DownloadItem>> storedDownloads() const;

    // Starts the first process and waits until it listens for other processes and shows its window.
    bool start(const QStringList& arguments = {});
    // Runs another process with these arguments to its end; its exit code (-1 when it did not end).
    int runAnother(const QStringList& arguments, int timeoutMs = 30000) const;
    // Waits until the log holds the text.
    bool waitForLog(const QString& text, int timeoutMs = 30000) const;
    bool isRunning() const;
    // Ends the first process at once (SIGKILL), as a crash or a power cut would.
    void killHard();
    // Sends the first process a signal, as the session, kill or a terminal would.
    void sendSignal(int signalNumber) const;
    QString socketPath() const;
    // Waits for the first process to end; its exit code, or -1.
    int waitForExit(int timeoutMs = 60000);
    QString windowId() const { return m_windowId; }
    // The libraries the first process has loaded, as /proc lists them.
    QString loadedLibraries() const;

private:
    QProcessEnvironment buildEnvironment() const;
    void seedPreferences() const;

    const DesktopSession& m_session;
    QTemporaryDir m_home;
    std::unique_ptr<QProcess> m_process;
    QString m_windowId;
};

} // namespace rw::test
