/*
 * Tests start-up pieces from rw::StartUp and the built program itself. prepareLogFile cuts a log
 * over kLogSizeLimit down to its last kLogKeptBytes, creates missing folders, and reports failures
 * in its result instead of stopping start-up. openLogForAppend opens the log append-only and
 * creates new files with mode 0600. formatLogLine and installMessageHandler stamp each message so
 * every line starts with the time and the process id. The Launch cases run the binary with every
 * per-user folder inside a temporary one and inspect the log it leaves. ProgramLibraries checks
 * the binary's dynamic dependencies with ldd.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/StartUp.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"

using namespace rw::StartUp;

namespace {

// A byte pattern whose period (251) does not divide any of the sizes involved, so a tail cut at the wrong offset
// cannot compare equal to the right one.
QByteArray patternBytes(qint64 size)
{
    // Uninitialized skips zero-filling, since the loop sets every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    // Byte i holds i mod 251; for example, bytes 251 and 252 hold 0 and 1 again.
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

// An ASSERT in a void helper returns only from the helper; the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Returns empty on failure, so a missing file reads the same as an empty one; callers check
// existence separately where that matters.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps only permission and special bits (07777) and drops the file-type bits; if stat fails, the
// zeroed struct gives mode 0.
mode_t modeOf(const QString& path)
{
    struct stat status = {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

// Includes hidden and system entries, so a leftover dot-named temporary file would still show up.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Several cases depend on permission bits, which root ignores.
bool runningAsRoot()
{
    return ::geteuid() == 0;
}

class LogFile : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.filePath(QStringLiteral("state/Reelwright")); }
    QString logPath() const { return folder() + QStringLiteral("/Reelwright.log"); }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The log's folder exists up front here; the nested-folder test uses paths of its own.
        ASSERT_TRUE(QDir().mkpath(folder()));
    }
};

} // namespace

TEST_F(LogFile, SizeRulesKeepTheLastMebibyteOfAnOversizedLog)
{
    struct Case
    {
        const char* name;
        qint64 size; // -1: no log at all
        LogTrim trim;
        qint64 sizeAfter;
    };
    // A file exactly at the limit stays as it is; one byte over is cut to its last kLogKeptBytes.
    const Case cases[] = {
        { "no log", -1, LogTrim::NotNeeded, -1 },
        { "empty log", 0, LogTrim::NotNeeded, 0 },
        { "exactly at the limit", kLogSizeLimit, LogTrim::NotNeeded, kLogSizeLimit },
        { "one byte over the limit", kLogSizeLimit + 1, LogTrim::Trimmed, kLogKeptBytes },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(logPath());
        const QByteArray seed = c.size >= 0 ? patternBytes(c.size) : QByteArray();
        if (c.size >= 0)
            writeFile(logPath(), seed);

        const LogPreparation result = prepareLogFile(logPath());

        EXPECT_TRUE(result.folderReady);
        EXPECT_TRUE(result.error.isEmpty()) << qPrintable(result.error);
        // With no log, originalSize must be 0, which qMax gives from the -1 marker.
        EXPECT_EQ(result.originalSize, qMax<qint64>(c.size, 0));
        EXPECT_EQ(result.trim, c.trim);
        if (c.sizeAfter < 0) {
            EXPECT_FALSE(QFile::exists(logPath())) << "preparing must not create the log; the redirection does";
            continue;
        }
        const QByteArray after = readFile(logPath());
        ASSERT_EQ(after.size(), c.sizeAfter);
        // The kept part is exactly the tail, even when it starts in the middle of a line.
        EXPECT_TRUE(after == seed.right(c.sizeAfter));
        EXPECT_EQ(entriesOf(folder()), QStringList { QStringLiteral("Reelwright.log") }) << "no temporary file left";
    }
}

TEST_F(LogFile, TrimmingNeverWidensTheLogsMode)
{
    // Each mode is set after writeFile, because creation applies the process umask.
    for (const mode_t mode : { mode_t(0600), mode_t(0640) }) {
        SCOPED_TRACE(mode);
        writeFile(logPath(), patternBytes(kLogSizeLimit + 100));
        ASSERT_EQ(::chmod(QFile::encodeName(logPath()).constData(), mode), 0);

        ASSERT_EQ(prepareLogFile(logPath()).trim, LogTrim::Trimmed);
        // The rewritten file keeps the mode the log had, for 0600 and for 0640 alike.
        EXPECT_EQ(modeOf(logPath()), mode);
    }
}

TEST_F(LogFile, MissingFoldersAreCreatedAndABlockedFolderDoesNotStopStartUp)
{
    const QString nested = dir.filePath(QStringLiteral("a/b/c/Reelwright.log"));
    // Three missing folder levels are created in one call.
    LogPreparation result = prepareLogFile(nested);
    EXPECT_TRUE(result.folderReady);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("a/b/c"))).isDir());

    // A plain file where the folder should be: reported, and preparation still returns.
    writeFile(dir.filePath(QStringLiteral("blocker")), "not a folder");
    // The folder would have to be created through a regular file, which fails.
    result = prepareLogFile(dir.filePath(QStringLiteral("blocker/Reelwright.log")));
    EXPECT_FALSE(result.folderReady);
    EXPECT_FALSE(result.error.isEmpty());
    // Nothing was attempted, so the result is NotNeeded rather than LeftWhole.
    EXPECT_EQ(result.trim, LogTrim::NotNeeded);
}

// Rewriting the tail fails (no room on the disk, or no right to create a file beside the log): the whole log must
// still be there, untouched, with no stray temporary file.
TEST_F(LogFile, AFailedRewriteLeavesTheWholeLog)
{
    const QString small = dir.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(small));
    const QByteArray smallPath = QFile::encodeName(small);
    // Runs on every exit, including GTEST_SKIP and failed ASSERTs. It makes the folder writable
    // again so the temporary folder can be removed, and it detaches the mount if one was made.
    struct Restore
    {
        QByteArray folder;
        bool mounted = false;
        ~Restore()
        {
            ::chmod(folder.constData(), 0700);
            if (mounted)
                ::umount2(folder.constData(), MNT_DETACH);
        }
    } restore { smallPath };
    // Permission bits do not stop root, so a small tmpfs stands in for a full disk.
    if (runningAsRoot()) {
        // Room for the log but not for the 1 MiB copy of its tail.
        restore.mounted = ::mount("tmpfs", smallPath.constData(), "tmpfs", 0, "size=10600k") == 0;
        if (!restore.mounted)
            GTEST_SKIP() << "running as root without the right to mount a small tmpfs";
    }
    const QString path = small + QStringLiteral("/Reelwright.log");
    const QByteArray seed = patternBytes(kLogSizeLimit + 1);
    writeFile(path, seed);
    if (!restore.mounted) {
        // Read and execute only: the log stays writable, but no new file can be created beside it.
        ASSERT_EQ(::chmod(smallPath.constData(), 0500), 0);
    }

    const LogPreparation result = prepareLogFile(path);

    // LeftWhole means a trim was needed and abandoned; the error says why.
    EXPECT_EQ(result.trim, LogTrim::LeftWhole);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_TRUE(readFile(path) == seed);
    EXPECT_EQ(entriesOf(small), QStringList { QStringLiteral("Reelwright.log") });
}

TEST_F(LogFile, AnUnreadableLogIsLeftWhole)
{
    if (runningAsRoot())
        GTEST_SKIP() << "root reads any file";
    const QByteArray seed = patternBytes(kLogSizeLimit + 1);
    writeFile(logPath(), seed);
    // Write-only: the log exists but cannot be read for copying its tail.
    ASSERT_EQ(::chmod(QFile::encodeName(logPath()).constData(), 0200), 0);

    // The mode goes back to 0600 right after the call and before any assertion, so the comparison
    // can read the file and the temporary folder can be removed.
    const LogPreparation result = prepareLogFile(logPath());

    ::chmod(QFile::encodeName(logPath()).constData(), 0600);
    EXPECT_EQ(result.trim, LogTrim::LeftWhole);
    EXPECT_TRUE(readFile(logPath()) == seed);
}

TEST_F(LogFile, OpenedForAppendingWithAPrivateModeWhateverTheUmask)
{
    // With the umask at 0, a resulting mode of 0600 can only come from openLogForAppend itself.
    const mode_t previousMask = ::umask(0);
    const int first = openLogForAppend(logPath());
    ::umask(previousMask);
    ASSERT_GE(first, 0);
    EXPECT_EQ(modeOf(logPath()), mode_t(0600));
    // Close-on-exec keeps child processes from inheriting the log descriptor.
    EXPECT_TRUE(::fcntl(first, F_GETFD) & FD_CLOEXEC);

    // Two openers (two launches) both land at the end of the same file.
    const int second = openLogForAppend(logPath());
    ASSERT_GE(second, 0);
    // The writes alternate between descriptors, yet land in call order, because append mode puts
    // every write at the current end of the file.
    ASSERT_EQ(::write(first, "one\n", 4), 4);
    ASSERT_EQ(::write(second, "two\n", 4), 4);
    ASSERT_EQ(::write(first, "three\n", 6), 6);
    ::close(first);
    ::close(second);
    EXPECT_EQ(readFile(logPath()), QByteArray("one\ntwo\nthree\n"));

    // An existing log keeps the mode it has.
    ASSERT_EQ(::chmod(QFile::encodeName(logPath()).constData(), 0640), 0);
    ::close(openLogForAppend(logPath()));
    // The mode is applied only on creation; an existing file keeps its own.
    EXPECT_EQ(modeOf(logPath()), mode_t(0640));
}

TEST(LogLine, FormatStartsWithTheTimeStampTheFeedbackReaderParses)
{
    // The 45 milliseconds appear as ".045" in every expected stamp.
    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9, 45));
    struct Case
    {
        const char* name;
        QString message;
        QByteArray line;
    };
    // Process id 4242 appears in brackets. Continuation lines start with a tab, so only the first
    // line of a message carries a stamp; CR, LF and CRLF each break a line, and leading breaks are
    // dropped.
    const Case cases[] = {
        { "plain", QStringLiteral("Reelwright 0.1.0 starting"),
            "2024-03-05 07:08:09.045 Reelwright[4242] Reelwright 0.1.0 starting\n" },
        { "trailing line break", QStringLiteral("done\n"), "2024-03-05 07:08:09.045 Reelwright[4242] done\n" },
        // A blank message (the web engine passes some on) gives no line at all.
        { "blank", QStringLiteral(" \n"), "" },
        { "empty", QString(), "" },
        { "leading line breaks", QStringLiteral("\n\nGL Type: disabled\nSurface Type: OpenGL"),
            "2024-03-05 07:08:09.045 Reelwright[4242] GL Type: disabled\n\tSurface Type: OpenGL\n" },
        { "non-ASCII", QStringLiteral("Titel \u00e4\u00f6\u00fc"),
            "2024-03-05 07:08:09.045 Reelwright[4242] Titel \xc3\xa4\xc3\xb6\xc3\xbc\n" },
        // A page title carrying a line break and a fake stamp must not forge a log line of its own.
        { "embedded line breaks", QStringLiteral("title: a\r\n2030-01-01 00:00:00.000 Reelwright[1] forged\rb"),
            "2024-03-05 07:08:09.045 Reelwright[4242] title: a\n"
            "\t2030-01-01 00:00:00.000 Reelwright[1] forged\n"
            "\tb\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray line = formatLogLine(when, 4242, c.message);
        EXPECT_EQ(line, c.line);
        // The first 19 characters must parse as the stamp down to seconds.
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(QDateTime::fromString(QString::fromUtf8(line.left(19)), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                            .isValid());
        }
    }
}

// The handler writes to whatever standard error is; lines logged from several threads at once must each arrive
// whole and stamped.
TEST(LogLine, ConcurrentMessagesArriveAsWholeLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stderr.log"));
    const int log = openLogForAppend(path);
    ASSERT_GE(log, 0);
    // Saves standard error so it can be put back, then points it at the log file the handler
    // writes to.
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(log, STDERR_FILENO);
    const QtMessageHandler previous = installMessageHandler();

    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> workers;
    // Four threads with 300 lines each give 1200 lines; at 60 'x' characters, each is long enough
    // that torn writes would show.
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                qWarning("worker %d line %d %s", t, i, QByteArray(60, 'x').constData());
        });
    for (std::thread& worker : workers)
        worker.join();

    // Restores the previous handler and standard error before reading, so later output does not
    // reach the file.
    qInstallMessageHandler(previous);
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    ::close(log);

    const QList<QByteArray> lines = readFile(path).split('\n');
    // 1200 lines plus the empty piece after the final newline give 1201 parts.
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    // Every line must be whole: stamp, this process's id, worker text and all 60 'x' characters.
    const QRegularExpression shape(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} Reelwright\\[%1\\] worker \\d line \\d+ x{60}$")
                                       .arg(::getpid()));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        ASSERT_TRUE(shape.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].constData();
}

// The real program, started as a user would start it, with every per-user folder inside a temporary one.
class Launch : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString logFolder() const { return dir.filePath(QStringLiteral("state/Reelwright")); }
    QString logPath() const { return logFolder() + QStringLiteral("/Reelwright.log"); }

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Runs the program to its quick exit; returns its process id.
    qint64 launch()
    {
        // The runtime folder is owner-only, as the XDG base directory rules require.
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // Offscreen needs no display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        // Makes the program quit after launching, as waitForFinished below expects.
        env.insert(QStringLiteral("REELWRIGHT_QUIT_AFTER_LAUNCH"), QStringLiteral("1"));
        // The user agreed to the compliance notice at an earlier launch: nothing waits for an answer.
        {
            // Written before the program starts, so it reads the answer at launch.
            rw::UserDefaults store(dir.filePath(QStringLiteral("config/Reelwright/defaults.json")));
            store.setValue(rw::RWUserDefaults::kCopyrightComplianceOfThirdPartyKey, true);
            store.synchronize();
        }

        QProcess process;
        process.setProcessEnvironment(env);
        process.setStandardInputFile(QProcess::nullDevice());
        // The child's standard error appears in the test output.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(REELWRIGHT_BINARY_DIR "/reelwright"), {});
        EXPECT_TRUE(process.waitForStarted(30000)) << qPrintable(process.errorString());
        // Read while the program runs, because QProcess reports no id once it has finished.
        const qint64 pid = process.processId();
        EXPECT_TRUE(process.waitForFinished(60000)) << "the program did not quit after launch";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        return pid;
    }

    QList<QByteArray> startingLines() const
    {
        QList<QByteArray> found;
        // Matches only the end of the line, so the stamp in front does not matter.
        static const QRegularExpression starting(QStringLiteral(" Reelwright\\[\\d+\\] Reelwright \\S+ starting$"));
        for (const QByteArray& line : readFile(logPath()).split('\n'))
            if (starting.match(QString::fromUtf8(line)).hasMatch())
                found.append(line);
        return found;
    }
};

TEST_F(Launch, FirstLaunchCreatesAPrivateLogWithStampedLines)
{
    // No log folder exists beforehand, so the launch itself must create it.
    ASSERT_FALSE(QFile::exists(logFolder()));
    const qint64 pid = launch();

    ASSERT_TRUE(QFile::exists(logPath()));
    EXPECT_EQ(modeOf(logPath()), mode_t(0600));
    const QList<QByteArray> lines = startingLines();
    ASSERT_EQ(lines.size(), 1) << readFile(logPath()).constData();
    const QByteArray& line = lines.first();
    EXPECT_TRUE(
        QDateTime::fromString(QString::fromUtf8(line.left(19)), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
        << line.constData();
    // The bracketed id must be the launched process's.
    EXPECT_TRUE(line.contains("Reelwright[" + QByteArray::number(pid) + "]")) << line.constData();
}

TEST_F(Launch, LaunchesAppendToOneLog)
{
    launch();
    const QByteArray afterFirst = readFile(logPath());
    launch();
    const QByteArray afterSecond = readFile(logPath());

    // The second launch appends and does not rewrite what the first left.
    EXPECT_TRUE(afterSecond.startsWith(afterFirst));
    EXPECT_EQ(startingLines().size(), 2);
    EXPECT_EQ(entriesOf(logFolder()), QStringList { QStringLiteral("Reelwright.log") });
}

TEST_F(Launch, AnOversizedLogIsCutBeforeTheFirstLine)
{
    ASSERT_TRUE(QDir().mkpath(logFolder()));
    const QByteArray seed = patternBytes(kLogSizeLimit + 1);
    writeFile(logPath(), seed);

    launch();

    const QByteArray after = readFile(logPath());
    // The kept tail plus this launch's own lines.
    ASSERT_GT(after.size(), kLogKeptBytes);
    // The first kLogKeptBytes are the seed's tail, so the cut came before the first new line was
    // written.
    EXPECT_TRUE(after.left(kLogKeptBytes) == seed.right(kLogKeptBytes));
    EXPECT_EQ(startingLines().size(), 1);
    EXPECT_EQ(entriesOf(logFolder()), QStringList { QStringLiteral("Reelwright.log") });
}

// Qt WebEngine and the libraries under it would be most of the start-up: the program finds its own libraries
// beside it and leaves the web engine to the capture module, opened with the first advanced view, and the
// script engine to the link library's module, opened with the first player function.
TEST(ProgramLibraries, TheProgramFindsItsLibrariesAndDoesNotLoadQtWebEngine)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), { QStringLiteral(REELWRIGHT_BINARY_DIR "/reelwright") });
    ASSERT_TRUE(ldd.waitForFinished(30000)) << qPrintable(ldd.errorString());
    ASSERT_EQ(ldd.exitCode(), 0);
    const QByteArray libraries = ldd.readAllStandardOutput();
    // The UI library must resolve from the build folder beside the binary.
    EXPECT_TRUE(libraries.contains("libreelwright_ui.so => " REELWRIGHT_BINARY_DIR "/")) << libraries.constData();
    EXPECT_FALSE(libraries.contains("not found")) << libraries.constData();
    // Neither the web engine nor the QML or Quick modules may be linked directly; ldd also lists
    // indirect dependencies.
    EXPECT_FALSE(libraries.contains("WebEngine")) << libraries.constData();
    EXPECT_FALSE(libraries.contains("Qt6Quick")) << libraries.constData();
    EXPECT_FALSE(libraries.contains("Qt6Qml")) << libraries.constData();
}
