// The report window and what fills it: the console log, the version text, the load-address line, and the crash
// marker across a real crash of a child process.
#include "app/AppDelegate.h"
#include "feedback/BundleInfo.h"
#include "feedback/CrashHandler.h"
#include "feedback/FRApplication.h"
#include "feedback/FRConsoleLog.h"
#include "feedback/FRFeedbackController.h"
#include "feedback/FRFeedbackReporter.h"
#include "feedback/LoadAddresses.h"
#include "model/RWUserDefaults.h"
#include "platform/Alerts.h"
#include "platform/UserDefaults.h"
#include "support/FakeAlerts.h"
#include "support/PrintQString.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>

#include <csignal>
#include <dlfcn.h>

using namespace rw;

namespace {

// Builds a log line as the timestamp with milliseconds, then the fixed field " [4242] ", then the
// message. This is the stamped form that the console-log tests compare against a given moment.
QString stamped(const QDateTime& when, const QString& message)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral(" [4242] ") + message;
}

// Puts a newline after every line, including the last, so an empty list gives an empty string.
// This matches the output of FRConsoleLog::linesSince, which ends each copied line with a newline
// even when the input's last line had none.
QString joinedLines(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1Char('\n');
    return text;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // On failure, ASSERT_TRUE returns only from this helper, not from the calling test, so the
    // test goes on and its later checks fail instead.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST(ConsoleLog, CopiesFromTheFirstLaterStampedLineElseTheLastTwenty)
{
    // The thirty old lines are stamped 100 down to 71 seconds before this moment, so every one of
    // them is older. old.mid(10) is then exactly the last twenty.
    const QDateTime since(QDate(2024, 5, 1), QTime(12, 0, 0));
    QStringList old;
    for (int i = 0; i < 30; ++i)
        old << stamped(since.addSecs(-100 + i), QStringLiteral("old line %1").arg(i));

    // All older: the last twenty lines, in order.
    EXPECT_EQ(FRConsoleLog::linesSince(joinedLines(old), since), joinedLines(old.mid(10)));
    // No date: the last twenty as well.
    EXPECT_EQ(FRConsoleLog::linesSince(joinedLines(old), QDateTime()), joinedLines(old.mid(10)));

    // A 24-character line with a later stamp does not start the copy; the first qualifying line does, and from
    // there on every line is copied, stamped or not, older or not.
    const QString shortLine
        = since.addSecs(5).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("12345");
    // The date and time without milliseconds are 19 characters, and five digits bring the line to
    // 24. The expectation below shows that a line this short is never taken as stamped, even
    // though its time is 5 seconds later.
    ASSERT_EQ(shortLine.size(), 24);
    const QString first = stamped(since.addSecs(10), QStringLiteral("new"));
    // The tail holds a continuation line, an older stamped line, an empty line and non-ASCII text.
    // All of them must come through unchanged once the first later line has started the copy.
    const QStringList tail = { first, QStringLiteral("  at frame 3"), old.first(), QString(), QStringLiteral("é ✓") };
    EXPECT_EQ(FRConsoleLog::linesSince(joinedLines(old + QStringList { shortLine } + tail), since), joinedLines(tail));

    // A file of three lines without a final line end.
    EXPECT_EQ(FRConsoleLog::linesSince(QStringLiteral("a\nb\nc"), since), QStringLiteral("a\nb\nc\n"));
}

TEST(ConsoleLog, EndsWithTheLoadAddressLineAndReadsAMissingLogAsEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Reelwright.log"));
    // The log lines carry no stamps, so none of them starts a copy. With only two lines, falling
    // back to the last twenty returns both.
    writeFile(path, "line one\nline two\n");
    BundleInfo bundle;
    bundle.identifier = QStringLiteral("reelwright");
    bundle.executablePath = QStringLiteral("/proc/self/exe");
    // The expected last line is built with the same LoadAddresses call, so this test checks only
    // that it is appended after the log and ends with a newline.
    const QString expectedLast = LoadAddresses::dumpLoadAddresses2String(bundle) + QLatin1Char('\n');
    EXPECT_EQ(FRConsoleLog::logSince(path, QDateTime::currentDateTime(), bundle),
        QStringLiteral("line one\nline two\n") + expectedLast);
    // A missing file reads as empty text, so the result is the load-address line alone.
    EXPECT_EQ(FRConsoleLog::logSince(dir.filePath(QStringLiteral("none.log")), QDateTime(), bundle), expectedLast);
}

TEST(VersionText, JoinsShortVersionAndABuildWithoutDot)
{
    struct Case
    {
        QVariantMap info;
        std::optional<QString> expected;
    };
    const QString shortKey = QStringLiteral("CFBundleShortVersionString");
    const QString buildKey = QStringLiteral("CFBundleVersion");
    // Only the first case has both keys and a build number without a dot. It yields short version,
    // dot, build ("2.1" and "150" give "2.1.150"). A dotted build or a missing key gives no text.
    const Case cases[] = {
        { { { shortKey, "2.1" }, { buildKey, "150" } }, QStringLiteral("2.1.150") },
        { { { shortKey, "2.1" }, { buildKey, "150.1" } }, std::nullopt },
        { { { shortKey, "2.1" } }, std::nullopt },
        { { { buildKey, "150" } }, std::nullopt },
        { {}, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FRApplication::applicationShortVersion(c.info), c.expected)
            << c.info.value(buildKey).toString().toStdString();
    // Without arguments, the result is expected to equal the REELWRIGHT_VERSION build macro.
    EXPECT_EQ(FRApplication::applicationShortVersion(), QStringLiteral(REELWRIGHT_VERSION));
}

TEST(LoadAddressLine, NamesTheBundleAndTheHeaderOfItsImage)
{
    Dl_info own {};
    // dladdr on a function of this test binary reports the base address of the image that holds
    // it. That is the header address the load-address line must name.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&joinedLines), &own), 0);
    // Lowercase hex without a prefix, because the expected format below adds "0x" itself.
    const auto expected = QString::number(reinterpret_cast<quintptr>(own.dli_fbase), 16);

    BundleInfo bundle;
    bundle.executablePath = QStringLiteral("/proc/self/exe"); // a symbolic link: resolved before comparing
    const QString line = LoadAddresses::dumpLoadAddresses2String(bundle);
    // With no bundle identifier set, the line names the bundle "unknown".
    EXPECT_EQ(line, QStringLiteral("unknown : load address (0x%1)").arg(expected));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^unknown : load address \\(0x[0-9a-f]+\\)$")).match(line).hasMatch());

    // A loaded library is found by its own path too.
    Dl_info qt {};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&qVersion), &qt), 0);
    EXPECT_EQ(LoadAddresses::headerAddressOfImage(QString::fromLocal8Bit(qt.dli_fname)),
        reinterpret_cast<std::uintptr_t>(qt.dli_fbase));

    bundle.identifier = QStringLiteral("reelwright");
    // The path names an image not loaded into this process, so the address printed is 0x0.
    bundle.executablePath = QStringLiteral("/usr/bin/env");
    EXPECT_EQ(LoadAddresses::dumpLoadAddresses2String(bundle), QStringLiteral("reelwright : load address (0x0)"));
    // With an empty executable path, the expected line carries the fixed value 0xdeadbeaf.
    bundle.executablePath.clear();
    EXPECT_EQ(
        LoadAddresses::dumpLoadAddresses2String(bundle), QStringLiteral("reelwright : load address (0xdeadbeaf)"));
}

TEST(CrashMarker, ReadsWhatARunLeft)
{
    // The marker is text lines of the form "started <seconds>" and "signal <number> <seconds>",
    // with times as seconds since the epoch. A signal line marks the run as crashed.
    const auto crashed = CrashHandler::parseMarker("started 1714557600\nsignal 11 1714557660\n");
    EXPECT_TRUE(crashed.crashed);
    EXPECT_EQ(crashed.signal, 11);
    EXPECT_EQ(crashed.startedAt, QDateTime::fromSecsSinceEpoch(1714557600));
    EXPECT_EQ(crashed.crashedAt, QDateTime::fromSecsSinceEpoch(1714557660));
    // A run counts as not crashed in each of these cases: a start line alone, empty input, a
    // non-numeric signal, signal 0, or bytes that are not text.
    for (const QByteArray& text : { QByteArray("started 1714557600\n"), QByteArray(), QByteArray("signal x 1\n"),
             QByteArray("signal 0 1\n"), QByteArray("\xff\xfe garbage") })
        EXPECT_FALSE(CrashHandler::parseMarker(text).crashed) << text.toStdString();
}

namespace {

class ReportWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
    }
    // TearDown runs before the members are destroyed. Clearing the global store here means it
    // never points at the freed store.
    void TearDown() override { RWUserDefaults::useStore(nullptr); }

    // Collects each tab's label in tab order, so tests can compare the visible tabs as one list.
    QStringList tabTitles(const FRFeedbackController& window)
    {
        QStringList titles;
        for (int i = 0; i < window.tabView->count(); ++i)
            titles << window.tabView->tabText(i);
        return titles;
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> store;
};

} // namespace

TEST_F(ReportWindowTest, ShowsOnlyFilledTabsAndOnlyAnAnonymousSender)
{
    FRFeedbackController window;
    window.reportsFolder = dir.filePath(QStringLiteral("Reports"));
    EXPECT_EQ(window.tabView->count(), 0);
    EXPECT_FALSE(window.sendButton->isEnabled()) << "nothing to send before the window is filled";
    // Only the console and preferences texts are filled, so after populate() exactly those two
    // tabs are expected, in that order.
    window.consoleLog = QStringLiteral("console\n");
    window.preferences = QStringLiteral("{}\n");
    window.populate();
    EXPECT_EQ(tabTitles(window), (QStringList { QStringLiteral("Console"), QStringLiteral("Preferences") }));
    EXPECT_EQ(window.emailBox->count(), 1);
    EXPECT_EQ(window.emailBox->itemText(0), QStringLiteral("anonymous"));
    EXPECT_TRUE(window.sendButton->isEnabled());
    EXPECT_TRUE(window.consoleView->isReadOnly());

    window.reset();
    EXPECT_EQ(window.tabView->count(), 0) << "a reset removes the tabs of the last report";
}

TEST_F(ReportWindowTest, SavesOnlyAfterTheDetailsWereShownAndWritesTheLogUnchanged)
{
    const QString folder = dir.filePath(QStringLiteral("Reports"));
    // The log has markup characters, quotes and a tab, so the checks below catch any escaping or
    // trimming when it is shown or saved.
    const QString log = QStringLiteral("2024-05-01 12:00:00.000 [1] a line with <tags> & \"quotes\"\n\tindented\n");
    FRFeedbackController window;
    window.reportsFolder = folder;
    window.consoleLog = log;
    window.populate();
    window.show();
    window.messageView->setPlainText(QStringLiteral("It stopped."));

    ASSERT_TRUE(window.sendDetailsCheckbox->isVisible());
    ASSERT_TRUE(window.sendDetailsCheckbox->isChecked());
    // The first click with details checked only reveals the details, and the reports folder stays
    // absent or empty. The second click writes the report.
    window.sendButton->click();
    EXPECT_TRUE(window.detailsShown()) << "the details are shown before anything is written";
    EXPECT_FALSE(QDir(folder).exists() && !QDir(folder).isEmpty());
    EXPECT_EQ(window.consoleView->toPlainText(), log);

    window.sendButton->click();
    const QString path = window.savedReportPath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.startsWith(folder));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(saved.contains(log)) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("It stopped.")));
    EXPECT_TRUE(saved.contains(QStringLiteral("Sender: anonymous")));
    // The saved report must not be readable by group or others.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // Without details, the message alone is saved.
    window.reset();
    window.consoleLog = log;
    window.populate();
    window.messageView->setPlainText(QStringLiteral("Second."));
    window.sendDetailsCheckbox->setChecked(false);
    window.sendButton->click();
    QFile second(window.savedReportPath());
    // Each save is expected to go to a new file, not to overwrite the previous report.
    ASSERT_NE(window.savedReportPath(), path);
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    const QString secondText = QString::fromUtf8(second.readAll());
    EXPECT_TRUE(secondText.contains(QStringLiteral("Second.")));
    // With the details box unchecked, the console log (here its "indented" line) must be left out
    // of the saved text.
    EXPECT_FALSE(secondText.contains(QStringLiteral("indented")));
}

// The marker path travels to the crashing child in the environment: the child re-runs this test from the start.
TEST_F(ReportWindowTest, ACrashedRunIsOfferedAtTheNextLaunch)
{
    // The variable is set only when it is missing. The re-run child inherits the parent's value
    // and so writes its marker into the parent's folder, not into its own temporary directory.
    if (qEnvironmentVariableIsEmpty("RW_TEST_CRASH_FOLDER"))
        qputenv("RW_TEST_CRASH_FOLDER", dir.path().toLocal8Bit());
    const QString folder = qEnvironmentVariable("RW_TEST_CRASH_FOLDER");
    const QString marker = QDir(folder).filePath(QStringLiteral("crash-marker"));
    const QString logPath = QDir(folder).filePath(QStringLiteral("Reelwright.log"));

    // The "threadsafe" style runs the child by re-executing the test binary for this one test, so
    // the child reaches this point the same way.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child installs the handler with the marker path and then writes through a null pointer.
    // The parent expects it to die by SIGSEGV, leaving a marker that records the signal.
    EXPECT_EXIT(
        {
            CrashHandler::install(marker);
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        },
        ::testing::KilledBySignal(SIGSEGV), "");

    const QDateTime now = QDateTime::currentDateTime();
    // The day-old line is earlier than the crashed run's start time, so the console text must
    // start at the current "starting" line. The unstamped last line must still be copied after it.
    writeFile(logPath,
        (joinedLines({ stamped(now.addDays(-1), QStringLiteral("an earlier run")),
             stamped(now, QStringLiteral("Reelwright starting")), QStringLiteral("the last words") }))
            .toUtf8());

    // install() in the parent reads the marker the child left and returns it as the previous run.
    // It then starts a new marker, which the next check expects to read as not crashed.
    const CrashHandler::PreviousRun previous = CrashHandler::install(marker);
    ASSERT_TRUE(previous.crashed);
    EXPECT_EQ(previous.signal, SIGSEGV);
    EXPECT_FALSE(CrashHandler::parseMarker([&] {
        QFile file(marker);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }())
                     .crashed)
        << "this run starts a fresh account";

    // The launch, as main wires it.
    auto alerts = std::make_shared<rw::test::ScriptedAlerts>();
    // Scripted alerts answer any alert raised during launch. They are removed again right after
    // launch, so later tests do not see them.
    Alerts::install(alerts);
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    FRFeedbackReporter& reporter = FRFeedbackReporter::sharedReporter();
    reporter.setPreviousRun(previous);
    reporter.logPath = logPath;
    reporter.reportsFolder = dir.filePath(QStringLiteral("Reports"));
    AppDelegate delegate;
    // No main window is created, and reportIfCrash is routed to the shared reporter. The launch
    // then opens the report window when the previous run crashed.
    delegate.createsMainWindow = false;
    delegate.reportIfCrash = [&reporter] { reporter.reportIfCrash(); };
    delegate.applicationWillFinishLaunching();
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    Alerts::install(nullptr);

    FRFeedbackController* window = reporter.controller();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // A crash report opens on the crash tab, and its text must show the signal number from the
    // marker.
    EXPECT_EQ(window->tabView->currentWidget(), window->tabCrash);
    EXPECT_TRUE(window->crashesView->toPlainText().contains(QStringLiteral("signal 11")));
    const QString console = window->consoleView->toPlainText();
    EXPECT_TRUE(console.contains(QStringLiteral("the last words")));
    EXPECT_FALSE(console.contains(QStringLiteral("an earlier run"))) << "the log starts with the run that crashed";
    // A second call returns false, so the report is offered at most once per launch.
    EXPECT_FALSE(reporter.reportIfCrash()) << "offered once per launch";
    window->close();
}
