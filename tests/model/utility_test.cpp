/*
 * Exercises rw::Utility's address, file-name, folder, network, classification and progress
 * helpers, mostly as tables of cases run under SCOPED_TRACE so a failure names its case.
 * LocalizedTexts writes a small en.json into a temporary folder and points Localizer at it, so
 * expected texts such as "2 min left" come from known values, and its destructor clears both
 * overrides. The UtilityAlerts fixture installs a RecordingAlerts service before each test and
 * removes it afterwards, together with the forced-offline state, so alert requests can be
 * inspected instead of shown. Tests that hand work to another thread wait with waitUntil and then
 * check on which thread the alert or notification arrived.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

#include "model/DownloadItem.h"
#include "model/FormatMenuEntry.h"
#include "model/Localizer.h"
#include "model/Utility.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Reachability.h"
#include "support/PrintQString.h"
#include "support/Wait.h"

using rw::Utility;
using rw::test::waitUntil;

namespace {

// Texts the tests can recognise, so a wrong key or a missing value shows up.
class LocalizedTexts
{
public:
    // Each text differs from its key, so an expectation such as "Folder missing" fails if the code
    // looks up the wrong key or gets no value.
    LocalizedTexts()
    {
        const QJsonObject table {
            { "minRemaining", "%1 min left" },
            { "hourRemaining", "%1 h left" },
            { "secRemaining", "%1 s left" },
            { "resolutionFullHD", "Full HD" },
            { "resolution4K", "4K" },
            { "resolutionHD", "HD" },
            { "button_ok", "OK" },
            { "alertNetworkAvailableMessage", "No network" },
            { "alertNetworkAvailableInfo", "Check the connection" },
            { "alertPathNotExistsMessage", "Folder missing" },
            { "alertPathNotExistsInfo", "Choose another folder" },
        };
        // If the file cannot be opened nothing is written, and the expectations that depend on
        // these texts fail instead of the constructor.
        QFile file(m_folder.filePath("en.json"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(table).toJson());
        file.close();
        // Both settings are global to Localizer, so each test that checks texts creates a
        // LocalizedTexts before calling the code that reads them.
        rw::Localizer::setResourceFolderForTesting(m_folder.path());
        rw::Localizer::setPreferredLanguagesForTesting({ QStringLiteral("en") });
    }
    // Empty values clear the overrides, so later tests see Localizer's normal resources again.
    ~LocalizedTexts()
    {
        rw::Localizer::setResourceFolderForTesting({});
        rw::Localizer::setPreferredLanguagesForTesting({});
    }

private:
    // Deleted together with en.json when the object is destroyed, which happens after the
    // destructor body has already reset Localizer.
    QTemporaryDir m_folder;
};

// Records every request instead of showing it, together with whether it arrived on the
// application's main thread.
class RecordingAlerts : public rw::Alerts
{
public:
    struct Shown
    {
        Request request;
        bool onMainThread = false;
    };

    // Requests can arrive from worker threads or queued calls, so appending is done under the
    // mutex; the answer is a default Answer.
    Answer run(const Request& request) override
    {
        std::lock_guard lock(m_mutex);
        m_shown.push_back({ request, QThread::currentThread() == QCoreApplication::instance()->thread() });
        return {};
    }
    QString chooseFolder(const QString&, const QString&) override { return {}; }

    // Returns a copy taken under the lock, so the caller can read it while another thread appends.
    std::vector<Shown> shown()
    {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

private:
    std::mutex m_mutex;
    std::vector<Shown> m_shown;
};

class UtilityAlerts : public ::testing::Test
{
protected:
    // Members are constructed before SetUp, so texts is already in place when the recording
    // service starts taking requests.
    void SetUp() override { rw::Alerts::install(alerts); }
    void TearDown() override
    {
        rw::Alerts::install(nullptr);
        // Reset here as well, so a test that forced offline and then stopped at a failed assertion
        // does not leave later tests offline.
        rw::Reachability::setForcedOfflineForTesting(false);
    }

    LocalizedTexts texts;
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
};

} // namespace

// --- addresses ---

TEST(UtilityAddresses, CreateCorrectUrlAddsSchemeAndEncodesOnSecondAttempt)
{
    struct Case
    {
        QString text;
        // The empty expected value means the test expects no address at all.
        QString expected; // fully encoded; empty means no address
    };
    const Case cases[] = {
        { "example.com/my clip", "http://example.com/my%20clip" },
        { "example.com/watch?v=1", "http://example.com/watch?v=1" },
        { "https://example.com/a", "https://example.com/a" },
        { "http://example.com/a", "http://example.com/a" },
        // An upper-case scheme is still a scheme, not a host.
        { "HTTPS://example.com/a", "https://example.com/a" },
        { "http://exa mple.com/", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto url = Utility::createCorrectUrlFromString(c.text);
        if (c.expected.isEmpty()) {
            // gtest evaluates the streamed message only when the check fails, and then url holds a
            // value, so dereferencing it there is sound.
            EXPECT_FALSE(url.has_value()) << url->toString().toStdString();
            continue;
        }
        ASSERT_TRUE(url.has_value());
        // FullyEncoded shows %20 where a display form would turn it back into a blank.
        EXPECT_EQ(url->toString(QUrl::FullyEncoded), c.expected);
    }
}

TEST(UtilityAddresses, PercentEncodings)
{
    // The host-or-query set keeps delimiters but encodes blanks, "#", "%" and non-ASCII text.
    EXPECT_EQ(Utility::percentEncodingForUrl(QString::fromUtf8("a b#c%d/é?x=1&y=[2]@h:8;")),
        QStringLiteral("a%20b%23c%25d/%C3%A9?x=1&y=[2]@h:8;"));

    // RFC 3986: reserved and unreserved characters stay, everything else is encoded.
    EXPECT_EQ(Utility::stringByAddingPercentEncodingForRFC3986(
                  QString::fromUtf8(":/?#[]@!$&'()*+,;=-._~AZaz09 é%\"<>{}^`|\\")),
        QStringLiteral(":/?#[]@!$&'()*+,;=-._~AZaz09%20%C3%A9%25%22%3C%3E%7B%7D%5E%60%7C%5C"));

    // A search query is one query value: what was typed is searched for, "&" and "#" included.
    EXPECT_EQ(Utility::displaceInvalidSymbolsInQueryString(QStringLiteral("  rock & roll \n")),
        QStringLiteral("rock%20%26%20roll"));
    // "#", "=" and "+" are encoded while "?" stays, and the first case shows that surrounding
    // blanks and the newline are trimmed before encoding.
    EXPECT_EQ(
        Utility::displaceInvalidSymbolsInQueryString(QStringLiteral("c# a=b+c?")), QStringLiteral("c%23%20a%3Db%2Bc?"));
    // What a query value may hold stays as typed: the routing later cuts a typed "http://" off the text.
    EXPECT_EQ(Utility::displaceInvalidSymbolsInQueryString(QString::fromUtf8("http://foo bar/é@x:1;(a),!$'*~")),
        QStringLiteral("http://foo%20bar/%C3%A9@x:1;(a),!$'*~"));
    // Unlike percentEncodingForUrl above, square brackets are encoded here, and "%" becomes %25.
    EXPECT_EQ(
        Utility::displaceInvalidSymbolsInQueryString(QStringLiteral("50% [x]")), QStringLiteral("50%25%20%5Bx%5D"));
}

TEST(UtilityAddresses, UrlWithoutQueryFragmentParametersAppliesEveryCut)
{
    const std::pair<QString, QString> cases[] = {
        { "http://h/p;jsessionid=1?x=2", "http://h/p" },
        { "http://h/p?x=1#frag", "http://h/p" },
        { "http://h/p#frag?x", "http://h/p" },
        { "http://h/p#frag", "http://h/p" },
        { "http://h/dir/&a=1", "http://h/dir" },
        { "http://h/p", "http://h/p" },
        { "", "" },
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(Utility::urlWithoutQueryFragmentParameters(address), expected) << address.toStdString();
}

TEST(UtilityAddresses, SuggestedFilenameIsLastPathComponent)
{
    // Query and fragment are ignored, a trailing slash moves to the component before it, percent
    // escapes are decoded, and an address with only a host gives an empty name.
    const std::pair<QString, QString> cases[] = {
        { "http://h/a/clip.mp4?x=1#f", "clip.mp4" },
        { "h/dir/sub/", "sub" },
        { "https://h/a%20b.mp4", "a b.mp4" },
        { "http://h", "" },
        { "http://h/", "" },
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(Utility::suggestedFilenameForUrl(address), expected) << address.toStdString();
}

// --- file names ---

TEST(UtilityFileNames, RemoveInvalidSymbolsReplacesEachSymbol)
{
    // Read off the pairs: ",", "'", "/", "?" and ":" become blanks, while ".", "#" and "|" become
    // underscores.
    EXPECT_EQ(Utility::removeInvalidSymbolsInFilePath(QStringLiteral("a,b.c'd/e?f:g#h|i")),
        QStringLiteral("a b_c d e f g_h_i"));
    // Made only of replaced characters: the length is kept.
    EXPECT_EQ(Utility::removeInvalidSymbolsInFilePath(QStringLiteral("./:?..")), QStringLiteral("_   __"));
    EXPECT_EQ(Utility::removeInvalidSymbolsInFilePath(QString()), QString());
}

TEST(UtilityFileNames, CheckNameCutsAndNeverLeavesItsFolder)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one code point, two UTF-16 units, four bytes
    const QString eAcute = QString::fromUtf8("é"); // two bytes
    const QString kanji = QString::fromUtf8("日"); // three bytes
    QString loneSurrogate = QStringLiteral("ab");
    loneSurrogate.insert(1, QChar(0xD800));

    struct Case
    {
        const char* what;
        QString title;
        QString expected;
    };
    // The limits are 127 UTF-16 units and 200 UTF-8 bytes. 70 three-byte characters make 210
    // bytes; 66 of them (198 bytes) is the most that fits, since 67 would make 201. 51 emoji are
    // 102 units and 204 bytes, cut to 50 (100 units, 200 bytes). 126 letters plus a two-unit emoji
    // make 128 units, so the whole pair goes rather than half of it.
    const Case cases[] = {
        { "empty stays empty", QString(), QString() },
        { "127 characters stay", QString(127, 'a'), QString(127, 'a') },
        { "128 characters are cut to 127", QString(128, 'a'), QString(127, 'a') },
        { "replacements apply", "My clip: part 1/2?", "My clip  part 1 2 " },
        { "parent reference", "../etc/passwd", "__ etc passwd" },
        { "leading dot", ".hidden", "_hidden" },
        { "slash only", "/", " " },
        { "control characters removed", QString::fromUtf8("a\tb\nc\0d\x7F\x1B", 7) + "e", "abcde" },
        { "only control characters", QString::fromUtf8("\x01\x02", 2), "_" },
        { "200 bytes of two-byte text stay", eAcute.repeated(100), eAcute.repeated(100) },
        { "201 bytes are cut at a character", eAcute.repeated(101), eAcute.repeated(100) },
        { "three-byte text is cut below 200 bytes", kanji.repeated(70), kanji.repeated(66) },
        { "pairs are kept whole at 200 bytes", emoji.repeated(51), emoji.repeated(50) },
        { "a pair straddling the character limit is dropped", QString(126, 'a') + emoji, QString(126, 'a') },
        { "a lone surrogate is dropped", loneSurrogate, "ab" },
        // Direction overrides and other invisible format characters would let "\u202Egnp.exe" pass for an
        // image in a file manager; line and paragraph separators would break the name over lines.
        { "bidirectional override removed", QString::fromUtf8("\u202Egnp.exe"), "gnp_exe" },
        { "every bidirectional control removed",
            QString::fromUtf8("a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i\u200Ej\u200Fk"),
            "abcdefghijk" },
        { "line and paragraph separators removed", QString::fromUtf8("one\u2028two\u2029three"), "onetwothree" },
        { "other format characters removed", QString::fromUtf8("z\u200Bw\u200Dj\uFEFFn\u00ADx\u061Cy"), "zwjnxy" },
        { "a format character outside the first plane", QString::fromUtf8("a\U000E0001b"), "ab" },
        { "only format characters", QString::fromUtf8("\u202E\u2066"), "_" },
        { "visible text that is not a format character stays", QString::fromUtf8("caf\u00e9 \u0634"),
            QString::fromUtf8("caf\u00e9 \u0634") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = Utility::checkNameAndCutLengthIfNeed(c.title);
        EXPECT_EQ(name, c.expected);
        // Besides the exact result, these checks hold for every case: no slash, no leading dot,
        // and both length limits.
        EXPECT_FALSE(name.contains('/'));
        EXPECT_FALSE(name.startsWith('.'));
        EXPECT_LE(name.size(), 127);
        EXPECT_LE(name.toUtf8().size(), 200);
        // A lone or split surrogate does not survive the trip to UTF-8 and back unchanged, so this
        // catches a cut made inside a pair.
        EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name) << "the name is not valid text";
    }
}

class UtilityFolder : public ::testing::Test
{
protected:
    // Each test gets its own temporary folder, removed when the fixture is destroyed.
    QString path(const QString& relative) const { return dir.filePath(relative); }
    void touch(const QString& relative) const
    {
        QFile file(path(relative));
        // An ASSERT inside a void helper returns only from touch, not from the calling test.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir dir;
};

TEST_F(UtilityFolder, AddSuffixForFileNameFindsFirstFreeName)
{
    touch("clip.mp4");
    touch("clip1.mp4");
    // clip.mp4 and clip1.mp4 are both taken, so the counter moves on to 2.
    EXPECT_EQ(Utility::addSuffixForFileName("clip", "mp4", dir.path()), path("clip2.mp4"));

    touch("clip.part.mp4");
    // The number goes after "clip" and before ".part", not after the whole name "clip.part".
    EXPECT_EQ(Utility::addSuffixForFileName("clip.part", "mp4", dir.path()), path("clip1.part.mp4"));

    ASSERT_TRUE(QDir(dir.path()).mkdir("movie"));
    // An existing folder also counts as taken, and an empty extension adds no dot.
    EXPECT_EQ(Utility::addSuffixForFileName("movie", "", dir.path()), path("movie1"));

    // A trailing slash on the folder does not double the separator; an empty folder gives the bare
    // file name.
    EXPECT_EQ(Utility::addSuffixForFileName("fresh", "mp4", dir.path() + "/"), path("fresh.mp4"));
    EXPECT_EQ(Utility::addSuffixForFileName("fresh", "mp4", ""), QStringLiteral("fresh.mp4"));
}

TEST_F(UtilityFolder, AddSuffixForFileNameSkipsDanglingLink)
{
    // Writing through a dangling link would create its target somewhere else.
    ASSERT_TRUE(QFile::link(path("elsewhere/target"), path("clip.mp4")));
    // The link exists even though its target does not, and the test expects it to count as taken.
    EXPECT_EQ(Utility::addSuffixForFileName("clip", "mp4", dir.path()), path("clip1.mp4"));
}

TEST_F(UtilityFolder, CreateFolderAtPath)
{
    // An existing folder is left alone and its standardised path returned; a file in the way is a
    // failure and stays untouched.
    EXPECT_EQ(Utility::createFolderAtPath(dir.path() + "/./"), dir.path());
    touch("file");
    EXPECT_EQ(Utility::createFolderAtPath(path("file")), QString());
    EXPECT_TRUE(QFileInfo(path("file")).isFile());

    EXPECT_EQ(Utility::createFolderAtPath(path("new")), path("new"));
    EXPECT_TRUE(QFileInfo(path("new")).isDir());

    // Static so that the lambda needs no capture and can convert to the QtMessageHandler function
    // pointer.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
              if (type == QtWarningMsg)
                  warnings << message;
          });
    const QString result = Utility::createFolderAtPath(path("missing/child"));
    // The previous handler is put back before any assertion can end the test early.
    qInstallMessageHandler(previous);

    EXPECT_EQ(result, QString());
    // Parents are not created for an ordinary path, and exactly one warning names the full path
    // that failed.
    EXPECT_FALSE(QFileInfo::exists(path("missing")));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().startsWith("Directory was not created: ")) << warnings.first().toStdString();
    EXPECT_TRUE(warnings.first().contains(path("missing/child"))) << warnings.first().toStdString();
}

TEST_F(UtilityFolder, OnlyTheDefaultDownloadsFolderIsCreatedWithItsParents)
{
    // A new account has no ~/Downloads yet: the first download must not fail for want of it.
    const QByteArray home = qgetenv("HOME");
    // Both variables are saved so they can be restored, since the default folder is worked out
    // from them.
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", path("home").toUtf8());
    qputenv("XDG_CONFIG_HOME", path("home/.config").toUtf8());
    // Only the home folder exists; Downloads and its subfolder are left for createFolderAtPath to
    // make.
    ASSERT_TRUE(QDir().mkpath(path("home")));
    const QString defaultFolder = rw::Paths::defaultDownloadsFolder();
    const QString created = Utility::createFolderAtPath(defaultFolder);
    const QString chosen = Utility::createFolderAtPath(path("home/Videos/Reelwright"));
    qputenv("HOME", home);
    // qgetenv returns a null array for an unset variable, which is then unset again rather than
    // set to an empty value.
    config.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", config);

    EXPECT_EQ(defaultFolder, path("home/Downloads/Reelwright"));
    EXPECT_EQ(created, defaultFolder);
    EXPECT_TRUE(QFileInfo(defaultFolder).isDir());
    // A folder the user chose that has gone is not made up again: its parents may be an unplugged disk.
    EXPECT_EQ(chosen, QString());
    EXPECT_FALSE(QFileInfo::exists(path("home/Videos")));
}

TEST_F(UtilityFolder, IsPathInsideOnlyStrictlyBelow)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("pkg.rw/sub"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("pkg.rw2"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("outside"));
    // escape sits inside pkg.rw but links outside it; the case table expects a path through it to
    // count as outside.
    ASSERT_TRUE(QFile::link(path("outside"), path("pkg.rw/escape")));
    const QString folder = path("pkg.rw");

    // "pkg.rw2" shares the folder's text as a prefix yet is a sibling; ".." is resolved before
    // comparing; the folder itself, with or without a slash, is not inside.
    const std::pair<QString, bool> cases[] = {
        { "pkg.rw/clip.mp4", true },
        { "pkg.rw/sub/not/yet/created.part", true },
        { "pkg.rw/sub/../clip.mp4", true },
        { "pkg.rw", false },
        { "pkg.rw/", false },
        { "pkg.rw/../outside/clip.mp4", false },
        { "pkg.rw2/clip.mp4", false },
        { "pkg.rw/escape/clip.mp4", false },
    };
    for (const auto& [relative, inside] : cases)
        EXPECT_EQ(Utility::isPathInside(path(relative), folder), inside) << relative.toStdString();
    // An empty path on either side gives false.
    EXPECT_FALSE(Utility::isPathInside("", folder));
    EXPECT_FALSE(Utility::isPathInside(path("pkg.rw/a"), ""));
}

TEST_F(UtilityAlerts, FolderIsAvailableAsksOnlyWhenMissing)
{
    QTemporaryDir dir;
    // An existing folder raises no alert; a missing one raises a single warning that uses the
    // localized texts and one OK button.
    EXPECT_TRUE(Utility::folderIsAvailableByPath(dir.path()));
    EXPECT_TRUE(alerts->shown().empty());

    EXPECT_FALSE(Utility::folderIsAvailableByPath(dir.filePath("gone")));
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].request.message, QStringLiteral("Folder missing"));
    EXPECT_EQ(shown[0].request.informativeText, QStringLiteral("Choose another folder"));
    EXPECT_EQ(shown[0].request.buttons, QStringList { "OK" });
    EXPECT_EQ(shown[0].request.style, rw::Alerts::Warning);
}

// --- network ---

TEST_F(UtilityAlerts, CheckNetworkConnectionQueuesOneAlertOnMainThread)
{
    EXPECT_TRUE(Utility::checkNetworkConnection());

    rw::Reachability::setForcedOfflineForTesting(true);
    EXPECT_FALSE(Utility::networkIsAvailable());
    bool answer = true;
    // The call runs on a worker thread and returns false at once, while the alert is queued for
    // the main thread.
    std::thread worker([&] { answer = Utility::checkNetworkConnection(); });
    worker.join();
    EXPECT_FALSE(answer);
    // Returned without waiting for the alert.
    EXPECT_TRUE(alerts->shown().empty());

    ASSERT_TRUE(waitUntil([&] { return !alerts->shown().empty(); }));
    // Events are processed once more before reading, so a second queued alert would be recorded
    // and the size check would catch it.
    QCoreApplication::processEvents();
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].onMainThread);
    EXPECT_EQ(shown[0].request.message, QStringLiteral("No network"));
    EXPECT_EQ(shown[0].request.informativeText, QStringLiteral("Check the connection"));
    EXPECT_EQ(shown[0].request.buttons, QStringList { "OK" });
}

// --- classification ---

TEST(UtilityClassification, ExtensionGroups)
{
    const QStringList video = Utility::typeExtensionsForName("Video file");
    // The video group has 24 entries, starting with mp4 and ending with 3g2.
    ASSERT_EQ(video.size(), 24);
    EXPECT_EQ(video.first(), "mp4");
    EXPECT_EQ(video.last(), "3g2");
    EXPECT_EQ(Utility::typeExtensionsForName("Audio file"), QStringList({ "mp3", "m4a", "webm", "opus" }));
    EXPECT_EQ(Utility::typeExtensionsForName("Flash file"), QStringList({ "swf", "fla", "swd", "swc" }));
    EXPECT_TRUE(Utility::typeExtensionsForName("Subtitle").isEmpty());

    // The All group joins video, audio and flash in that order, keeping duplicates, so "webm",
    // which is in both video and audio, appears twice.
    EXPECT_EQ(Utility::getExtensionsForType(rw::FileTypeGroupAll),
        video + Utility::typeExtensionsForName("Audio file") + Utility::typeExtensionsForName("Flash file"));
    EXPECT_EQ(Utility::getExtensionsForType(rw::FileTypeGroupVideo), video);
    EXPECT_EQ(Utility::getExtensionsForType(rw::FileTypeGroupAudio), Utility::typeExtensionsForName("Audio file"));
    EXPECT_EQ(Utility::getExtensionsForType(rw::FileTypeGroupFlash), Utility::typeExtensionsForName("Flash file"));
    EXPECT_TRUE(Utility::getExtensionsForType(rw::FileTypeGroupSubtitle).isEmpty());
    // A group number outside those tested gives an empty list.
    EXPECT_TRUE(Utility::getExtensionsForType(9).isEmpty());
}

TEST(UtilityClassification, SupportedTypesIgnoreCase)
{
    struct Case
    {
        QString extension;
        bool all, video, audio, flash;
    };
    // Matching ignores case; "webm" counts as both video and audio, while "srt" and the empty
    // string are in no group.
    const Case cases[] = {
        { "WebM", true, true, true, false },
        { "webm", true, true, true, false },
        { "MP3", true, false, true, false },
        { "Mkv", true, true, false, false },
        { "SWF", true, false, false, true },
        { "srt", false, false, false, false },
        { "", false, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension.toStdString());
        EXPECT_EQ(Utility::isSupportedFileTypes(c.extension), c.all);
        EXPECT_EQ(Utility::isSupportedVideo(c.extension), c.video);
        EXPECT_EQ(Utility::isSupportedAudio(c.extension), c.audio);
        EXPECT_EQ(Utility::isSupportedFlash(c.extension), c.flash);
    }
}

TEST(UtilityClassification, StreamTypesAndFilterWords)
{
    // Apart from the mp3 checks, a "mp4:" prefix or an ".m4v" or ".mpeg" ending gives Mp4Flv, and
    // anything else, the empty string included, falls back to Flv.
    const std::pair<QString, int> streams[] = {
        { "mp3:music/track.mp4", rw::StreamTypeMp3 }, // the mp3 tests come first
        { "audio/track.mp3", rw::StreamTypeMp3 },
        { "mp4:videos/clip", rw::StreamTypeMp4Flv },
        { "videos/clip.m4v", rw::StreamTypeMp4Flv },
        { "videos/clip.mpeg", rw::StreamTypeMp4Flv },
        { "videos/clip", rw::StreamTypeFlv },
        { "", rw::StreamTypeFlv },
    };
    for (const auto& [playPath, type] : streams)
        EXPECT_EQ(Utility::identifyTypeOfStream(playPath), type) << playPath.toStdString();

    const std::pair<int, QString> streamWords[]
        = { { 1, "mp3" }, { 2, "flv" }, { 3, "mp4.flv" }, { 0, "unknown" }, { 4, "unknown" } };
    for (const auto& [type, word] : streamWords)
        EXPECT_EQ(Utility::typeOfStreamToString(type), word) << type;

    const std::pair<int, QString> filterWords[]
        = { { 0, "" }, { 1, "" }, { 2, "video" }, { 3, "audio" }, { 4, "flash" }, { 5, "" } };
    for (const auto& [filter, word] : filterWords)
        EXPECT_EQ(Utility::currentFilterToString(filter), word) << filter;
}

TEST(UtilityClassification, FormatButtonTitle)
{
    LocalizedTexts texts;
    struct Case
    {
        QString mimeType, type;
        quint64 resolution, fps, bitrate;
        QString expected;
    };
    // The word is "mp4" even for webm; a frame rate shows only above 30, so 25 leaves a trailing
    // blank and 31 appears; 1080 and 2160 use the localized names while 480 becomes "480p". Audio
    // shows its extension and bitrate, a text type and a default entry give empty titles.
    const Case cases[] = {
        { "video/mp4", "mp4", 1080, 60, 0, "mp4 Full HD 60" },
        { "video/mp4", "mp4", 1080, 25, 0, "mp4 Full HD " },
        { "video/webm", "webm", 480, 30, 0, "mp4 480p " },
        { "video/webm", "webm", 2160, 31, 0, "mp4 4K 31" },
        { "audio/mp4", "m4a", 0, 0, 128, "m4a 128 Kb/s" },
        { "text/vtt", "vtt", 0, 0, 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        rw::FormatMenuEntry entry;
        entry.kind = rw::FormatMenuEntry::Kind::Format;
        entry.item = rw::DownloadItem::create();
        entry.item->mimeType = c.mimeType;
        entry.item->resourceType = c.type;
        entry.item->resolution = c.resolution;
        entry.item->fps = c.fps;
        entry.item->audioBitrate = c.bitrate;
        EXPECT_EQ(Utility::titleOfButtonFormatResolutionDependingOnMenuItem(entry), c.expected);
    }
    EXPECT_EQ(Utility::titleOfButtonFormatResolutionDependingOnMenuItem(rw::FormatMenuEntry {}), QString());
}

// --- progress texts and notices ---

TEST(UtilityProgress, TimeLeftToLoadItem)
{
    LocalizedTexts texts;
    // A fixed instant keeps the expected figures independent of the clock.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    struct Case
    {
        const char* what;
        qint64 elapsedSeconds, total, part, received;
        QString expected;
    };
    // Part and received bytes are added: 40 plus 60 is 100 of 300 in 60 s, so the 200 bytes left
    // take 120 s, "2 min". One byte in 10 s leaves 999 bytes, 9990 s, shown as 2 h. 400 plus 600
    // equals the total, so nothing is shown; an unknown or zero total also shows nothing.
    const Case cases[] = {
        { "nothing received", 60, 1000, 0, 0, "" },
        { "complete", 60, 1000, 400, 600, "" },
        { "120 seconds left", 60, 300, 40, 60, "2 min left" },
        { "59 seconds left", 59, 200, 0, 100, "59 s left" },
        { "hours", 10, 1000, 0, 1, "2 h left" }, // 9990 s
        { "one hour exactly", 3600, 200, 0, 100, "1 h left" },
        { "a few bytes of a huge total", 1, std::numeric_limits<qint64>::max(), 0, 1, "277777777 h left" },
        { "unknown total", 60, -1, 0, 100, "" },
        { "zero total", 60, 0, 0, 100, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rw::DownloadItem item;
        item.startDownload = now.addSecs(-c.elapsedSeconds);
        item.totalExpectedBytes = c.total;
        item.partReceivedBytes = c.part;
        item.receivedBytes = c.received;
        EXPECT_EQ(Utility::timeLeftToLoadItem(item, now), c.expected);
    }

    // Without a start time no estimate is given, even though bytes were received.
    rw::DownloadItem notStarted;
    notStarted.totalExpectedBytes = 1000;
    notStarted.receivedBytes = 10;
    EXPECT_EQ(Utility::timeLeftToLoadItem(notStarted, now), QString());
}

TEST(UtilityProgress, TimeLeftCountsSoundOfDashVideo)
{
    LocalizedTexts texts;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    rw::DownloadItem item;
    item.mimeType = "video/mp4";
    // With a video mime type and itag 137 the sound totals are added to the video ones; itag 22
    // below leaves them out.
    item.itag = 137;
    item.startDownload = now.addSecs(-60);
    item.totalExpectedBytes = 200;
    item.receivedBytes = 100;
    item.totalExpectedBytesOfSound = 100;
    item.partReceivedBytesOfSound = 0;
    item.receivedBytesOfSound = 0;
    // Video alone would be half done (60 s left); with the sound stream a third is done.
    EXPECT_EQ(Utility::timeLeftToLoadItem(item, now), "2 min left");

    item.itag = 22; // a progressive video carries its own sound
    EXPECT_EQ(Utility::timeLeftToLoadItem(item, now), "1 min left");
}

TEST(UtilityProgress, ReceivedDataIsAnnouncedOnMainThread)
{
    // Only its address is used, as the identity under which the observer is added and later
    // removed.
    int observer = 0;
    std::atomic<int> deliveries { 0 };
    bool onMainThread = false;
    QVariantMap userInfo;
    rw::NotificationCenter::defaultCenter().addObserver(
        &observer, "ChangingProgressViewOfLoading", nullptr, [&](const rw::Notification& notification) {
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            userInfo = notification.userInfo;
            ++deliveries;
        });

    // Larger than a 32-bit integer holds, so the checks below show the value is kept whole as a
    // LongLong.
    const qint64 received = 5'000'000'000;
    std::thread worker([&] { Utility::notifyOnQuantityOfReceivedData(received, -1); });
    worker.join();
    EXPECT_TRUE(waitUntil([&] { return deliveries.load() > 0; }));
    // Removed before the count is checked, so no delivery can arrive after the assertions read it.
    rw::NotificationCenter::defaultCenter().removeObserver(&observer);

    EXPECT_EQ(deliveries.load(), 1);
    EXPECT_TRUE(onMainThread);
    // The user info holds only the two byte counts.
    EXPECT_EQ(userInfo.size(), 2);
    EXPECT_EQ(userInfo.value("received").typeId(), QMetaType::LongLong);
    EXPECT_EQ(userInfo.value("received").toLongLong(), received);
    EXPECT_EQ(userInfo.value("expected").typeId(), QMetaType::LongLong);
    EXPECT_EQ(userInfo.value("expected").toLongLong(), -1);
}
