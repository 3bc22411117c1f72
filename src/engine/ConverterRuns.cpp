#include "engine/DownloadEngine.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTime>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <set>
#include <unistd.h>
#include <utility>

#include "engine/FfmpegProgressParser.h"
#include "model/ApplicationServices.h"
#include "model/DownloadFileName.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "model/Utility.h"
#include "platform/BlockingHttp.h"
#include "platform/Executables.h"
#include "platform/LogTime.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

namespace rw {

namespace {

// Status of a child that could not be started or was killed by a signal: never mistaken for success.
constexpr int kRunFailedStatus = -1;

// Set on the threads that run converter children. A run started anywhere else (the main thread, a saving
// queue finishing the last write of a stream) is handed to one: a saving queue busy with a merge would keep
// a quit waiting on its writes until the converter ends.
thread_local bool t_converterWorker = false;

void onConverterWorker(std::function<void()> run)
{
    dispatchToBackground([run = std::move(run)] {
        t_converterWorker = true;
        run();
        t_converterWorker = false;
    });
}

// The children running now, by process id, so that quit can stop them at once: the registration with the
// delegate goes through the main thread, which is busy quitting. Once stopped, no new child starts.
struct RunningChildren
{
    std::mutex mutex;
    std::set<qint64> pids;
    std::atomic<bool> stopped { false };
};

RunningChildren& runningChildren()
{
    static RunningChildren children;
    return children;
}

void logLine(const QString& text)
{
    qWarning().noquote() << text;
}

QString errnoText(int code)
{
    return QStringLiteral("Error with code: %1 - %2").arg(code).arg(QString::fromLocal8Bit(std::strerror(code)));
}

void postItemChanged(const DownloadItemPtr& item)
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(Notifications::UpdateDataForItemInDownloadList, item);
    center.post(Notifications::ChangeDataForDownloadItem, item);
}

// A webm above 1080 lines is merged into a temporary webm and then transcoded to mp4.
bool isTwoPassConversion(const DownloadItem& item)
{
    return item.resourceType == QLatin1String("webm") && item.resolution.load() >= 1081
        && item.mimeType.startsWith(QLatin1String("video"));
}

// ffmpeg runs without "-y" and with no input to answer its overwrite question, so an output left by an
// interrupted run would make the next one fail. Only files inside the record's own package are removed.
void removeStaleOutput(const QString& path, const QString& package)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    if (package.isEmpty() || !Utility::isPathInside(path, package))
        return;
    if (!QFile::remove(path))
        logLine(QStringLiteral("Cannot remove the earlier output %1").arg(path));
}

// The paths of a record read back from the downloads list may name any file; a conversion creates or
// overwrites files only inside the record's own package.
bool liesInPackage(const QString& path, const QString& package)
{
    return !package.isEmpty() && Utility::isPathInside(path, package);
}

void appendToJournal(const QByteArray& bytes)
{
    dispatchToMain([bytes] {
        ApplicationServices* services = ApplicationServices::instance();
        if (!services)
            return;
        const QString path = services->journalPath();
        if (path.isEmpty())
            return;
        // The journal is created (private) by the delegate at start; a missing one receives nothing.
        QFile journal(path);
        if (!journal.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
            return;
        journal.write(bytes);
    });
}

// A line of its own: the converter's output that follows starts on the next line, not on the stamp's.
QByteArray journalDateLine()
{
    return logTimestamp().toUtf8() + '\n';
}

// The converter's last few diagnostic lines, without its progress lines, and its last line that reports an
// error: what explains a failed run.
class ConverterErrorTail
{
public:
    void feed(const QByteArray& chunk)
    {
        m_partial += chunk;
        qsizetype start = 0;
        for (qsizetype i = 0; i < m_partial.size(); ++i) {
            if (m_partial.at(i) != '\n' && m_partial.at(i) != '\r')
                continue;
            keep(m_partial.mid(start, i - start));
            start = i + 1;
        }
        m_partial.remove(0, start);
        // A run that never ends a line must not grow without bound.
        if (m_partial.size() > kLineLimit)
            m_partial = m_partial.right(kLineLimit);
    }
    QStringList lines()
    {
        keep(std::exchange(m_partial, {}));
        return m_lines;
    }
    // "" when no line reads as an error (a run killed from outside says nothing of its own).
    QString errorLine()
    {
        keep(std::exchange(m_partial, {}));
        return m_errorLine;
    }

private:
    static constexpr qsizetype kLineLimit = 1024;
    static constexpr qsizetype kLinesKept = 4;
    void keep(const QByteArray& raw)
    {
        // The banner, the build's settings and the streams' descriptions are indented; progress lines begin
        // with their counters.
        if (raw.isEmpty() || raw.front() == ' ' || raw.front() == '\t' || raw.startsWith("ffmpeg version"))
            return;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("frame=")) || line.startsWith(QLatin1String("size=")))
            return;
        m_lines.append(line.left(kLineLimit));
        while (m_lines.size() > kLinesKept)
            m_lines.removeFirst();
        if (reportsError(line))
            m_errorLine = line.left(kLineLimit);
    }
    // ffmpeg has no marker for its error lines; they say what went wrong in a few set words. Its closing
    // summaries ("Conversion failed!", a stream's "Error initializing ... --" cut short) repeat an earlier line
    // without its reason.
    static bool reportsError(const QString& line)
    {
        if (line == QLatin1String("Conversion failed!") || line.endsWith(QLatin1String("--")))
            return false;
        static const char* const words[] = { "error", "invalid", "could not", "cannot", "can't", "failed", "not found",
            "no such", "unable", "not supported", "unsupported", "denied" };
        return std::any_of(std::begin(words), std::end(words),
            [&line](const char* word) { return line.contains(QLatin1String(word), Qt::CaseInsensitive); });
    }
    QByteArray m_partial;
    QStringList m_lines;
    QString m_errorLine;
};

struct ChildRun
{
    QStringList arguments;
    FfmpegProgressParser::Reader reader = FfmpegProgressParser::Reader::Video;
    // What the item shows: offset + percent * scale (the two passes share one bar).
    double displayOffset = 0.0;
    double displayScale = 1.0;
    // Progress is announced while the item is in this state; -1 announces it in any state.
    int progressState = DownloadItemStateConvertingVideo;
    bool postsChangeData = true;
    bool journalDateLine = true;
    bool journalRawOutput = false;
    // Standard output goes to this file when set, else to our own output (the process log).
    QString standardOutputPath;
};

// Runs one ffmpeg child on the calling thread and blocks until it ends. The child is registered with the
// delegate so it can be stopped, and its diagnostic output drives the item's progress. When the run fails,
// failure (if given) receives what explains it best: the converter's own last diagnostic line, else the
// system's reason, else "".
int runFfmpegChild(DownloadEngine* engine, const DownloadItemPtr& item, const ChildRun& run, QString* failure)
{
    const auto explain = [failure](const QString& reason) {
        if (failure)
            *failure = reason;
    };
    explain(QString());
    const QString program = Executables::ffmpeg();
    // Without a converter there is nothing it could say: the user is told which program is missing and where
    // it comes from.
    const QString notFound = Localizer::localizedStringForKey(QStringLiteral("converterNotFound"));
    if (program.isEmpty()) {
        logLine(QStringLiteral("The converter executable was not found; %1 is not converted")
                    .arg(item ? shownFileNameOfItem(*item) : QString()));
        explain(notFound);
        return kRunFailedStatus;
    }

    QFile output;
    if (!run.standardOutputPath.isEmpty()) {
        output.setFileName(run.standardOutputPath);
        if (!output.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered | QIODevice::ExistingOnly)) {
            logLine(QStringLiteral("FileNotFoundException: File not found on system"));
            explain(output.errorString());
            return kRunFailedStatus;
        }
    }

    if (run.journalDateLine)
        appendToJournal(journalDateLine());

    // The QProcess lives on this thread while it runs; its signals arrive here through the local loop.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments(run.arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(
        run.standardOutputPath.isEmpty() ? QProcess::ForwardedOutputChannel : QProcess::SeparateChannels);

    FfmpegProgressParser parser(run.reader);
    QPointer<DownloadEngine> guard(engine);
    auto showProgress = [&](std::optional<double> percent) {
        if (!percent || !item)
            return;
        // Applied on the main thread, behind the converting state queued before the launch, so every
        // announcement carries its own value.
        const double shown = run.displayOffset + *percent * run.displayScale;
        const int progressState = run.progressState;
        const bool postsChangeData = run.postsChangeData;
        dispatchToMain(engine, [guard, item, shown, progressState, postsChangeData] {
            if (!guard || (progressState >= 0 && item->currentState.load() != progressState))
                return;
            item->percentOfConvert = shown;
            NotificationCenter& center = NotificationCenter::defaultCenter();
            if (postsChangeData)
                center.post(Notifications::ChangeDataForDownloadItem, item);
            center.post(Notifications::UpdateDataForItemInDownloadList, item);
            guard->incrementOfProgressInFinderForItem(item);
        });
    };

    bool outputFailed = false;
    QString outputError;
    ConverterErrorTail errorTail;
    QObject::connect(process, &QProcess::readyReadStandardError, process, [&] {
        const QByteArray chunk = process->readAllStandardError();
        errorTail.feed(chunk);
        if (run.journalRawOutput)
            appendToJournal(chunk);
        showProgress(parser.feed(chunk));
    });
    if (output.isOpen()) {
        QObject::connect(process, &QProcess::readyReadStandardOutput, process, [&] {
            const QByteArray chunk = process->readAllStandardOutput();
            if (outputFailed)
                return;
            if (output.write(chunk) != chunk.size()) {
                outputFailed = true;
                outputError = output.errorString();
                logLine(outputError);
                output.close();
                process->kill();
            }
        });
    }

    QEventLoop loop;
    QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);

    if (runningChildren().stopped) {
        logLine(QStringLiteral("The converter was not started: the application is quitting."));
        delete process;
        return kRunFailedStatus;
    }
    process->start();
    int status = kRunFailedStatus;
    qint64 pid = 0;
    if (process->waitForStarted(-1)) {
        pid = process->processId();
        {
            RunningChildren& children = runningChildren();
            const std::lock_guard lock(children.mutex);
            children.pids.insert(pid);
            if (children.stopped)
                ::kill(pid_t(pid), SIGTERM);
        }
        dispatchToMain([process, item, pid] {
            if (ApplicationServices* services = ApplicationServices::instance())
                services->registerConverterTask(process);
            if (item)
                item->taskIdentifier = pid;
        });
        if (process->state() != QProcess::NotRunning)
            loop.exec();
        showProgress(parser.finish());
        if (process->exitStatus() == QProcess::NormalExit)
            status = process->exitCode();
        else
            logLine(QStringLiteral("The converter was stopped by a signal."));
        if (outputFailed)
            status = status == 0 ? kRunFailedStatus : status;
        if (status != 0) {
            const QStringList tail = errorTail.lines();
            logLine(QStringLiteral("The converter ended with status %1 for %2%3")
                        .arg(status)
                        .arg(item ? shownFileNameOfItem(*item) : QString(),
                            tail.isEmpty() ? QString()
                                           : QStringLiteral("; its last lines:\n") + tail.join(QLatin1Char('\n'))));
            explain(outputFailed ? outputError : errorTail.errorLine());
        }
    } else {
        const QFileInfo executable(program);
        const bool missing = process->error() == QProcess::FailedToStart
            && (!executable.exists() || !executable.isFile() || !executable.isExecutable());
        const QString name = item ? shownFileNameOfItem(*item) : QString();
        logLine(missing
                ? QStringLiteral("The converter executable was not found; %1 is not converted").arg(name)
                : QStringLiteral("The converter could not be started for %1: %2").arg(name, process->errorString()));
        explain(missing ? notFound : process->errorString());
    }
    if (pid != 0) {
        RunningChildren& children = runningChildren();
        const std::lock_guard lock(children.mutex);
        children.pids.erase(pid);
    }
    QObject::disconnect(process, nullptr, nullptr, nullptr);

    // The delegate's task list holds the pointer, so the object is handed to the main thread and deleted
    // there right after it leaves the list (after the registration queued above).
    process->moveToThread(QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
    // The record forgets the process id too: a later id of another child must never match it.
    dispatchToMain([process, item, pid] {
        if (ApplicationServices* services = ApplicationServices::instance())
            services->unregisterConverterTask(process);
        delete process;
        qint64 expected = pid;
        if (item && pid != 0)
            item->taskIdentifier.compare_exchange_strong(expected, 0);
    });
    return status;
}

} // namespace

// ---------------------------------------------------------------------------------------------- quitting

void DownloadEngine::stopAllConverterChildren()
{
    RunningChildren& children = runningChildren();
    const std::lock_guard lock(children.mutex);
    children.stopped = true;
    for (const qint64 pid : children.pids)
        ::kill(pid_t(pid), SIGTERM);
}

void DownloadEngine::allowConverterChildren()
{
    RunningChildren& children = runningChildren();
    const std::lock_guard lock(children.mutex);
    children.stopped = false;
}

// ---------------------------------------------------------------------------------------------- states

void DownloadEngine::startingConvertingResource(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    dispatchToMain(this, [item] {
        item->conversionFailed = false;
        if (item->mimeType.contains(QLatin1String("audio")))
            item->currentState = DownloadItemStateConvertingAudio;
        else if (item->mimeType.contains(QLatin1String("video")))
            item->currentState = DownloadItemStateConvertingVideo;
        postItemChanged(item);
    });
}

void DownloadEngine::endingSavingOrConvertingResource(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    dispatchToMain(this, [item] {
        item->currentState = DownloadItemStateCompleted;
        postItemChanged(item);
    });
}

namespace {

// The run's result is applied on the main thread, behind the state changes queued before it. A record that
// was reset meanwhile (removed from the list, restarted) is left alone.
void finishConversion(DownloadEngine* engine, const DownloadItemPtr& item)
{
    dispatchToMain(engine, [engine, item] {
        if (item->currentState.load() == DownloadItemStateNotStarted)
            return;
        engine->endingSavingOrConvertingResource(item);
        engine->resourceDataWasSaved(item);
    });
}

// Tells the user that the record's conversion failed, naming its file as its row does, with why.
void showAlertAboutFailedConversion(const DownloadItem& item, const QString& reason)
{
    const QString message = Localizer::localizedStringForKey(QStringLiteral("alertConversionFailedMessage"));
    const QString info = Localizer::formattedStringForKey(QStringLiteral("alertConversionFailedInfo"),
        { shownFileNameOfItem(item),
            reason.isEmpty() ? Localizer::localizedStringForKey(QStringLiteral("conversionFailedNoReason")) : reason });
    if (ApplicationServices* services = ApplicationServices::instance())
        services->showAlertAboutError(message, info);
    else
        Utility::showWarningAlert(message, info);
}

// A failed run keeps its inputs and leaves the record resumable as an interrupted conversion; the slot it
// held goes to the next queued record. The user is told once per failed run, with the reason (a run that
// fails the same way again says so again). A run stopped on purpose (its record was removed or reset, the
// application is quitting) is no failure and says nothing.
void failConversion(DownloadEngine* engine, const DownloadItemPtr& item, const QString& reason = QString())
{
    // The claim belonged to this run; a later re-run, from any path, must be free to make its own.
    item->mergeWasClaimed = false;
    dispatchToMain(engine, [engine, item, reason] {
        const bool failedNow = isActiveDownloadState(item->currentState.load());
        const bool quitting = runningChildren().stopped;
        if (failedNow) {
            item->currentState = DownloadItemStateConversionInterrupted;
            item->conversionFailed = !quitting;
            postItemChanged(item);
        }
        engine->startDownloadOfNextItem();
        // Last: the alert waits for an answer, and the list must already show the failure behind it.
        if (failedNow && !quitting)
            showAlertAboutFailedConversion(*item, reason);
    });
}

} // namespace

// ---------------------------------------------------------------------------------------------- video

void DownloadEngine::conversionOfVideoForItem(const std::shared_ptr<DownloadItem>& item)
{
    conversionOfVideoForItem(item, QString(), QString());
}

void DownloadEngine::conversionOfVideoForItem(
    const std::shared_ptr<DownloadItem>& item, const QString& videoFile, const QString& soundFile)
{
    if (!item || !item->videoWasSaved.load() || !item->soundWasSaved.load())
        return;
    // A run blocks its thread until the child ends: never the main thread's, nor a saving queue's.
    if (!t_converterWorker) {
        QPointer<DownloadEngine> guard(this);
        onConverterWorker([guard, item, videoFile, soundFile] {
            if (guard)
                guard->conversionOfVideoForItem(item, videoFile, soundFile);
        });
        return;
    }

    const QString video = videoFile.isEmpty() ? item->pathToFileDashVideo : videoFile;
    const QString sound = soundFile.isEmpty() ? item->pathToFileDashSound : soundFile;
    QString out = item->pathToSavedFile;
    if (video.isEmpty() || sound.isEmpty() || out.isEmpty()) {
        logLine(QStringLiteral("Missing one of required paths."));
        // A run that cannot begin is a failed run: returning here would hold the slot for ever.
        failConversion(this, item);
        return;
    }
    const QString package = item->pathToPackageOfDownload;
    const QString type = item->resourceType;
    const QString title = shownFileNameOfItem(*item);
    if (!liesInPackage(out, package)) {
        logLine(QStringLiteral("The converted file %1 would lie outside its package.").arg(out));
        failConversion(this, item);
        return;
    }

    startingConvertingResource(item);

    QStringList arguments;
    const bool twoPass = isTwoPassConversion(*item);
    QString temporary;
    if (type == QLatin1String("mkv")) {
        arguments = { "-i", video, "-i", sound, "-vcodec", "copy", "-q:v", "0", "-acodec", "copy", "-q:a", "0", "-f",
            "matroska", out };
    } else if (type == QLatin1String("mp4") && item->itag.load() >= 394) {
        arguments = { "-i", video, "-i", sound, "-c:v", "mpeg4", "-pix_fmt", "yuv420p", "-threads", "4", "-q:v", "3",
            "-strict", "experimental", out };
    } else {
        if (twoPass) {
            // The intermediate webm stays in the package: it goes away with it and never lands in a folder
            // shared with other users.
            const QString folder = package.isEmpty() ? QFileInfo(out).absolutePath() : package;
            do {
                const qint32 number = static_cast<qint32>(QRandomGenerator::global()->generate());
                temporary = QDir(folder).filePath(QStringLiteral("video%1.webm").arg(number));
            } while (QFileInfo::exists(temporary));
            const QFileInfo target(out);
            out = target.completeSuffix().isEmpty() ? out + QStringLiteral(".mp4")
                                                    : target.dir().filePath(target.completeBaseName() + ".mp4");
            dispatchToMain(this, [item, temporary, out] {
                item->pathTemporaryFolder = temporary;
                item->pathToSavedFile = out;
            });
        }
        arguments = { "-i", video, "-i", sound, "-vcodec", "copy", "-acodec", "copy", twoPass ? temporary : out };
    }
    removeStaleOutput(out, package);

    QString failure;
    const int status = ffmpegProcessWithArgs(arguments, item, 0, &failure);
    if (status != 0) {
        logLine(QStringLiteral("The task of conversion video completed completed with error(#%1) for %2.")
                    .arg(status)
                    .arg(title));
        failConversion(this, item, failure);
        return;
    }

    if (twoPass) {
        const qint64 rate = static_cast<qint64>(bitrateDependingOnResolution(item->resolution.load()));
        const QStringList second
            = { "-i", temporary, "-c:v", "mpeg4", "-pix_fmt", "yuv420p", "-threads", "4", "-q:v", "3", "-b:v",
                  QStringLiteral("%1M").arg(rate), "-c:a", "aac", "-strict", "-2", "-q:a", "0", "-f", "mp4", out };
        const int secondStatus = ffmpegProcessWithArgs(second, item, 1, &failure);
        if (secondStatus != 0) {
            // 255 is ffmpeg stopped by a termination request: an interruption like any other failure.
            logLine(QStringLiteral("The task of conversion video completed with error(#%1) for %2.")
                        .arg(secondStatus)
                        .arg(title));
            failConversion(this, item, failure);
            return;
        }
    }
    finishConversion(this, item);
}

int DownloadEngine::ffmpegProcessWithArgs(
    const QStringList& arguments, const std::shared_ptr<DownloadItem>& item, int level, QString* failure)
{
    ChildRun run;
    run.arguments = arguments;
    run.reader = FfmpegProgressParser::Reader::Video;
    if (level == 1) {
        run.displayOffset = 20.0;
        run.displayScale = 0.8;
    } else if (item && isTwoPassConversion(*item)) {
        run.displayScale = 0.2;
    }
    run.progressState = DownloadItemStateConvertingVideo;
    return runFfmpegChild(this, item, run, failure);
}

double DownloadEngine::bitrateDependingOnResolution(quint64 height)
{
    if (height < 720)
        return 2;
    if (height < 1080)
        return 5;
    if (height < 1440)
        return 10;
    if (height < 2160)
        return 20;
    return 50;
}

// ---------------------------------------------------------------------------------------------- audio

void DownloadEngine::conversionOfAudioForItem(const std::shared_ptr<DownloadItem>& item)
{
    conversionOfAudioForItem(item, QString());
}

void DownloadEngine::conversionOfAudioForItem(const std::shared_ptr<DownloadItem>& item, const QString& audioFile)
{
    if (!item)
        return;
    if (!t_converterWorker) {
        QPointer<DownloadEngine> guard(this);
        onConverterWorker([guard, item, audioFile] {
            if (guard)
                guard->conversionOfAudioForItem(item, audioFile);
        });
        return;
    }

    const QString input = audioFile.isEmpty() ? item->pathToFileDashAudio : audioFile;
    const QString mp3 = item->pathToSavedAudioFile;
    if (input.isEmpty() || mp3.isEmpty()) {
        logLine(QStringLiteral("Missing one of required paths."));
        // A run that cannot begin is a failed run: returning here would hold the slot for ever.
        failConversion(this, item);
        return;
    }
    const QString title = shownFileNameOfItem(*item);
    if (!liesInPackage(mp3, item->pathToPackageOfDownload)) {
        logLine(QStringLiteral("The converted file %1 would lie outside its package.").arg(mp3));
        failConversion(this, item);
        return;
    }

    const QByteArray native = QFile::encodeName(mp3);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        logLine(errnoText(error));
        // The stream is in but cannot become mp3 here: resumable as an interrupted conversion.
        failConversion(this, item, QString::fromLocal8Bit(std::strerror(error)));
        return;
    }
    ::close(fd);

    startingConvertingResource(item);

    ChildRun run;
    run.arguments = { "-i", input, "-acodec", "libmp3lame", "-ac", "2", "-ab", "256k", "-f", "mp3", "-" };
    run.reader = FfmpegProgressParser::Reader::Audio;
    run.progressState = DownloadItemStateConvertingAudio;
    run.postsChangeData = false;
    run.journalRawOutput = true;
    run.standardOutputPath = mp3;
    QString failure;
    const int status = runFfmpegChild(this, item, run, &failure);
    if (status != 0) {
        logLine(QStringLiteral("The task of sound extraction completed with error(#%1) for %2").arg(status).arg(title));
        failConversion(this, item, failure);
        return;
    }
    addID3TagsForItem(item);
    finishConversion(this, item);
}

void DownloadEngine::addID3TagsForItem(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    const QString mp3 = item->pathToSavedAudioFile;
    const QString cover = item->pathToCoverImage;
    const QString tagged = item->pathToAudioFileWithCover;
    if (mp3.isEmpty() || cover.isEmpty() || tagged.isEmpty()) {
        logLine(QStringLiteral("Missing one of required paths. "));
        return;
    }
    if (!liesInPackage(tagged, item->pathToPackageOfDownload)) {
        logLine(QStringLiteral("The tagged file %1 would lie outside its package.").arg(tagged));
        return;
    }
    if (!saveCoverImageForItem(item))
        return;

    const QString title = item->resourceTitle;
    QString album = title;
    if (const DownloadItemPtr container = item->parentItem()) {
        if (const auto page = container->parentRoot(); page && page->isYoutubePlaylistOrChannel())
            album = page->pageTitle;
    }
    removeStaleOutput(tagged, item->pathToPackageOfDownload);

    ChildRun run;
    run.arguments = { "-i", mp3, "-i", cover, "-c", "copy", "-map", "0", "-map", "1", "-metadata:s:v",
        QStringLiteral("title=%1").arg(album), "-metadata:s:v", QStringLiteral("comment=%1").arg("Cover (Front)"),
        "-metadata", QStringLiteral("album=%1").arg(album), "-metadata", QStringLiteral("title=%1").arg(title),
        tagged };
    run.reader = FfmpegProgressParser::Reader::Tagging;
    run.progressState = -1;
    run.postsChangeData = false;
    run.journalDateLine = false;
    const int status = runFfmpegChild(this, item, run, nullptr);
    if (status != 0) {
        dispatchToMain(this, [item] {
            if (ApplicationServices* services = ApplicationServices::instance())
                services->terminateTaskForDownloadItem(item);
        });
        logLine(QStringLiteral("The task of adding ID3 tags completed with error(#%1) for %2 ")
                    .arg(status)
                    .arg(shownFileNameOfItem(*item)));
        // A half-written tagged file would be taken as the result; the plain mp3 is complete.
        if (QFileInfo::exists(tagged) && !QFile::remove(tagged))
            logLine(QStringLiteral("Cannot remove the unfinished file %1").arg(tagged));
    }
}

bool DownloadEngine::saveCoverImageForItem(const std::shared_ptr<DownloadItem>& item)
{
    if (!item || item->pathToCoverImage.isEmpty())
        return false;
    const QString target = item->pathToCoverImage;
    if (!liesInPackage(target, item->pathToPackageOfDownload))
        return false;
    QString preview = item->previewUrl;
    if (const DownloadItemPtr container = item->parentItem(); container && !container->previewUrl.isEmpty())
        preview = container->previewUrl;
    if (preview.isEmpty())
        return false;

    QUrl address(preview);
    if (!address.isValid() || (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")))
        return false;
    // The largest preview that is always offered sits beside the one the page named.
    if (address.fileName() != QLatin1String("hqdefault.jpg"))
        address = address.resolved(QUrl(QStringLiteral("hqdefault.jpg")));

    const BlockingHttp::Result answer = BlockingHttp::get(address);
    if (!answer.ok())
        return false;
    QImage picture;
    if (!picture.loadFromData(answer.body) || picture.isNull())
        return false;

    // The centred square of the picture, scaled to 200 x 200.
    const int side = qMin(picture.width(), picture.height());
    const QRectF source((picture.width() - side) * 0.5, (picture.height() - side) * 0.5, side, side);
    QImage square(200, 200, QImage::Format_RGB32);
    square.fill(Qt::black);
    {
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setOpacity(1.0);
        painter.drawImage(QRectF(0, 0, 200, 200), picture, source);
    }
    if (!square.save(target, "JPEG"))
        logLine(QStringLiteral("The cover picture was not saved to %1").arg(target));
    return QFileInfo::exists(target);
}

// ---------------------------------------------------------------------------------------------- parsing

double DownloadEngine::getDuration(const QString& text)
{
    return FfmpegProgressParser::parseDuration(text).value_or(0.0);
}

double DownloadEngine::getConvertionTime(const QString& text)
{
    return FfmpegProgressParser::parseTime(text).value_or(0.0);
}

} // namespace rw
