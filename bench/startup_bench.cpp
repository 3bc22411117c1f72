// Cold start to the first paint of the main window, offscreen: the real program against a bare Qt main window
// built beside it, ten interleaved rounds of the three runs (medians), the third with a stored list of 10 000 records.
// Prints "startup: ratio=<ours/floor> ours_ms=<…> floor_ms=<…> with_10k_ms=<…>". Where Xvfb is installed, the
// same two programs then start on a private X display, as on a desktop, where a window also meets the X server
// and whatever OpenGL the launch sets up: "startup-x11: ratio=<ours/floor> ours_ms=<…> floor_ms=<…>".
// Usage: startup_bench <build folder>

#include "Median.h"
#include "model/DownloadItem.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <time.h>

using namespace rw;

namespace {

constexpr int kRuns = 10;
constexpr int kRecords = 10000;

qint64 monotonicNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::optional<qint64> paintedAt(const QByteArray& text)
{
    static const QRegularExpression painted(QStringLiteral("Main window painted \\(monotonic (\\d+) ns\\)"));
    const QRegularExpressionMatch match = painted.match(QString::fromUtf8(text));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

// The X display the runs use; empty for offscreen.
QString g_display;

QProcessEnvironment environmentFor(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
        { "HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
        const QString folder = QDir(home).filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QString::fromLatin1(name), folder);
    }
    if (g_display.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), g_display);
    }
    env.insert(QStringLiteral("REELWRIGHT_QUIT_AFTER_LAUNCH"), QStringLiteral("1"));
    return env;
}

// Milliseconds from starting the program to its first paint, or -1.
double timeToFirstPaint(const QString& program, const QString& home, const QString& log)
{
    QProcess process;
    process.setProcessEnvironment(environmentFor(home));
    process.setStandardInputFile(QProcess::nullDevice());
    if (!log.isEmpty())
        QFile::remove(log);
    const qint64 started = monotonicNs();
    process.start(program, {});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return -1;
    QByteArray text = process.readAllStandardOutput();
    if (!log.isEmpty()) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly))
            text = file.readAll();
    }
    const std::optional<qint64> painted = paintedAt(text);
    return painted ? double(*painted - started) / 1e6 : -1;
}

// The preferences of a user who agreed to the notice and saw the welcome, with `records` stored downloads.
void seedHome(const QString& home, int records)
{
    const QString config = QDir(home).filePath(QStringLiteral("xdg_config_home/Reelwright"));
    QDir().mkpath(config);
    UserDefaults store(config + QStringLiteral("/defaults.json"));
    RWUserDefaults::useStore(&store);
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    RWUserDefaults::setWelcomeScreenWasShown(true);
    QVariantList list;
    for (int n = 0; n < records; ++n) {
        DownloadItemPtr item = DownloadItem::create();
        item->currentState = n % 2 ? DownloadItemStateCompleted : DownloadItemStateSuspended;
        item->resourceTitle = QStringLiteral("Recording %1.mp4").arg(n);
        item->resourceType = QStringLiteral("mp4");
        item->mimeType = QStringLiteral("video/mp4");
        item->resourceUrl = QStringLiteral("https://media.example.org/videos/%1/file.mp4").arg(n);
        item->pageUrl = QStringLiteral("https://media.example.org/videos/%1").arg(n);
        item->totalExpectedBytes = 1000000 + qint64(n) * 7919;
        item->partReceivedBytes = n * 13;
        list.append(item->dictionaryRepresentation());
    }
    RWUserDefaults::setDownloadsList(list.isEmpty() ? std::nullopt : std::optional<QVariantList>(list));
    store.synchronize();
    RWUserDefaults::useStore(nullptr);
}

// Starts Xvfb on a display it picks itself; the display's name, or empty when there is no Xvfb.
QString startXvfb(QProcess& server)
{
    server.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    if (!server.waitForStarted(10000))
        return {};
    QByteArray number;
    while (!number.contains('\n') && server.waitForReadyRead(20000))
        number += server.readAllStandardOutput();
    return number.contains('\n') ? QStringLiteral(":") + QString::fromLatin1(number.trimmed()) : QString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString build = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QCoreApplication::applicationDirPath();
    const QString ours = QDir(build).filePath(QStringLiteral("reelwright"));
    const QString bare = QDir(build).filePath(QStringLiteral("bare_window"));

    QTemporaryDir empty;
    QTemporaryDir full;
    QTemporaryDir floorHome;
    seedHome(empty.path(), 0);
    seedHome(full.path(), kRecords);
    const auto logOf = [](const QTemporaryDir& home) {
        return QDir(home.path()).filePath(QStringLiteral("xdg_state_home/Reelwright/Reelwright.log"));
    };

    // One warm-up each, so all start from the same page cache.
    timeToFirstPaint(bare, floorHome.path(), QString());
    timeToFirstPaint(ours, empty.path(), logOf(empty));
    timeToFirstPaint(ours, full.path(), logOf(full));

    // Round by round, so a machine that gets busier or quieter during the run moves all three alike.
    std::vector<double> floorRuns;
    std::vector<double> oursRuns;
    std::vector<double> fullRuns;
    for (int i = 0; i < kRuns; ++i) {
        floorRuns.push_back(timeToFirstPaint(bare, floorHome.path(), QString()));
        oursRuns.push_back(timeToFirstPaint(ours, empty.path(), logOf(empty)));
        fullRuns.push_back(timeToFirstPaint(ours, full.path(), logOf(full)));
    }
    for (const auto* runs : { &floorRuns, &oursRuns, &fullRuns }) {
        if (std::any_of(runs->begin(), runs->end(), [](double ms) { return ms < 0; })) {
            std::fprintf(stderr, "startup: a program did not paint\n");
            return 1;
        }
    }
    const double floorMs = bench::median(floorRuns);
    const double oursMs = bench::median(oursRuns);
    const double fullMs = bench::median(fullRuns);
    std::printf(
        "startup: ratio=%.2f ours_ms=%.1f floor_ms=%.1f with_10k_ms=%.1f\n", oursMs / floorMs, oursMs, floorMs, fullMs);
    std::fflush(stdout);

    QProcess server;
    g_display = startXvfb(server);
    if (g_display.isEmpty()) {
        std::fprintf(stderr, "startup: no Xvfb, so no run on an X display\n");
        return 0;
    }
    timeToFirstPaint(bare, floorHome.path(), QString());
    timeToFirstPaint(ours, empty.path(), logOf(empty));
    std::vector<double> floorX11;
    std::vector<double> oursX11;
    for (int i = 0; i < kRuns; ++i) {
        floorX11.push_back(timeToFirstPaint(bare, floorHome.path(), QString()));
        oursX11.push_back(timeToFirstPaint(ours, empty.path(), logOf(empty)));
    }
    server.terminate();
    server.waitForFinished(10000);
    for (const auto* runs : { &floorX11, &oursX11 }) {
        if (std::any_of(runs->begin(), runs->end(), [](double ms) { return ms < 0; })) {
            std::fprintf(stderr, "startup: a program did not paint on the X display\n");
            return 1;
        }
    }
    const double floorX11Ms = bench::median(floorX11);
    const double oursX11Ms = bench::median(oursX11);
    std::printf("startup-x11: ratio=%.2f ours_ms=%.1f floor_ms=%.1f\n", oursX11Ms / floorX11Ms, oursX11Ms, floorX11Ms);
    return 0;
}
