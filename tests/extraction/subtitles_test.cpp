/*
 * Tests the subtitle path end to end: LinkSearch fetches and parses a video's track list,
 * SubtitleLoader checks keys, converts WebVTT to SubRip through ffmpeg, and downloads tracks and
 * captions beside the video. TestHttpServer stands in for the video hosts through HostMap. SetUp
 * gives each test a fresh temporary folder and defaults store, and TearDown undoes that global
 * state along with the ffmpeg override variable. Downloads go through loadInBackground, which runs
 * the blocking load on a worker and polls until it finishes. containerOfPage builds the parent
 * records that a job reads its target folder from.
 */
#include "extraction/LinkSearch.h"

#include "extraction/SubtitleLoader.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/RWUserDefaults.h"
#include "platform/HostMap.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include "FakeLinkResolver.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <atomic>

using namespace rw;
using rw::test::Reply;
using rw::test::TestHttpServer;
using rw::test::waitUntil;

namespace {

// The v=abc123 id is the one the routed server paths and the track addresses built below expect.
const QString kWatch = QStringLiteral("https://www.youtube.com/watch?v=abc123");
const QString kTitle = QStringLiteral("Clip(360p).mp4");

// Builds a one-cue WebVTT document from 1.0 s to 2.5 s, so the conversion checks can look for the
// SubRip timestamp 00:00:01,000.
QByteArray webVtt(const QByteArray& text)
{
    return "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\n" + text + "\n";
}

// Returns an empty array when the file cannot be opened, so a missing file never matches expected
// content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fails on an open error or a short write, and applies permissions afterwards, as the fake ffmpeg
// below needs the owner execute bit.
bool writeFile(const QString& path, const QByteArray& data, QFile::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    file.close();
    // An empty permission set leaves the file's mode as created.
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

// Runs a blocking load on the thread pool, as the engine does, and waits for it.
SubtitleLoader::Outcome loadInBackground(
    const SubtitleLoader::Job& job, SubtitleLoader::ConversionEnded conversionEnded = {})
{
    SubtitleLoader::Outcome outcome;
    // Atomic because the worker sets it while the test thread polls it.
    std::atomic<bool> done = false;
    dispatchToBackground([&] {
        outcome = SubtitleLoader::loadSubtitles(job, conversionEnded);
        done = true;
    });
    // Allows up to 60 seconds, since a load may fetch several tracks over the network before it
    // returns.
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 60000));
    return outcome;
}

class SubtitlesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ASSERT here stops the test before any request if the folder or server cannot be set up.
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(server.start());
        // Both host names map to the local server, so addresses built with real host names reach
        // the routes registered in each test.
        HostMap::setForTesting(QStringLiteral("video.google.com=%1,www.youtube.com=%1").arg(server.hostMapTarget()));
        // Keeps preferences in a file inside the temporary folder, so a preference set by one test
        // does not reach the next.
        store = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        // With vtt as the format, track addresses carry fmt=vtt and downloads land as .vtt before
        // any conversion.
        RWUserDefaults::setYoutubeSubtitleFormat(QStringLiteral("vtt"));
        downloads = folder.filePath(QStringLiteral("downloads"));
        ASSERT_TRUE(QDir().mkpath(downloads));
    }
    void TearDown() override
    {
        server.stop();
        HostMap::setForTesting(QString());
        // Detaches the store here because the fixture destroys its store member only after
        // TearDown returns.
        RWUserDefaults::useStore(nullptr);
        // Drops the fake ffmpeg path set by the conversion test, so later tests go back to the
        // default tool.
        qunsetenv("REELWRIGHT_FFMPEG");
    }

    // Routes the reply, starts the request, and expects connectGetInfoSubTrack to be set while the
    // request is in flight and cleared once the answer has been handled.
    std::shared_ptr<DownloadItem> requestTrackList(const QString& pageUrl, const QByteArray& path, Reply reply)
    {
        server.route(path, std::move(reply));
        auto container = DownloadItem::create();
        container->pageUrl = pageUrl;
        // Counting first lets the wait below notice only this request, even when a loop reuses the
        // same server.
        const qsizetype before = server.requests().size();
        controller.requestOfDownloaditemSubtitleTrack(container);
        EXPECT_TRUE(container->connectGetInfoSubTrack);
        // Waits for both a new request on the server and the cleared flag, so the container is
        // complete when it is returned.
        EXPECT_TRUE(waitUntil([&] { return server.requests().size() > before && !container->connectGetInfoSubTrack; }));
        return container;
    }

    QString inDownloads(const QString& name) const { return QDir(downloads).filePath(name); }

    // A video's container as the link search leaves it: its page names the folder. The test keeps both alive
    // (records hold their parents weakly).
    std::shared_ptr<DownloadItem> containerOfPage(const QString& pageUrl)
    {
        auto page = DownloadRootItem::create();
        page->pageUrl = pageUrl;
        page->loadingFolderPath = downloads;
        auto container = DownloadItem::create();
        container->parent = page;
        container->pageUrl = pageUrl;
        tree << page << container;
        return container;
    }

    // Removed with the fixture, taking the defaults file and the downloads folder with it.
    QTemporaryDir folder;
    QString downloads;
    TestHttpServer server;
    std::unique_ptr<UserDefaults> store;
    LinkSearch controller;
    // Owns the page and container records that containerOfPage builds, for the whole test.
    QList<std::shared_ptr<ModelNode>> tree;
};

// ---------------------------------------------------------------------------------------------------------
// Track list

TEST_F(SubtitlesTest, TrackListRecordsEachPlainLanguageWithItsAddress)
{
    // The list holds a plain English track, a German track whose name needs escaping, and three
    // codes containing a path, a slash or a query fragment.
    const auto container = requestTrackList(kWatch, "/timedtext?type=list&v=abc123",
        Reply::ok(R"(<?xml version="1.0" encoding="utf-8" ?><transcript_list docid="1">)"
                  R"(<track id="0" name="" lang_code="en" lang_original="English"/>)"
                  R"(<track id="1" name="Deutsch &amp; mehr+" lang_code="de"/>)"
                  R"(<track id="2" name="" lang_code="../x"/><track id="3" name="" lang_code="a/b"/>)"
                  R"(<track id="4" name="" lang_code="x&amp;v=evil"/></transcript_list>)",
            "text/xml"));

    EXPECT_EQ(server.requests().last().path, QByteArray("/timedtext?type=list&v=abc123"));
    // Only de and en remain, so each code with dots, a slash or an ampersand was dropped.
    EXPECT_EQ(container->subtitleTracks.keys(), QStringList({ "de", "en" }));
    // With an empty track name the address ends in name=, and the video id and the vtt format come
    // from the page and the preference.
    EXPECT_EQ(container->subtitleTracks.value("en").toString(),
        QStringLiteral("https://www.youtube.com/api/timedtext?lang=en&v=abc123&fmt=vtt&name="));
    const QUrlQuery query(QUrl(container->subtitleTracks.value("de").toString()));
    // Decoding gives back "&" and "+" intact, so the name was encoded as one value and did not
    // split the query or turn into a space.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded), QStringLiteral("Deutsch & mehr+"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("v")), QStringLiteral("abc123"));
    // Both parser fields are empty again once the list has been read.
    EXPECT_FALSE(container->captureTrackInfo);
    EXPECT_FALSE(container->xmlParser);
}

TEST_F(SubtitlesTest, BrokenOrRefusedTrackListRecordsNothing)
{
    struct Case
    {
        const char* id;
        Reply reply;
    };
    // Three failures: XML cut off mid-attribute, an empty body, and a valid list behind a 404
    // status. Each case uses its own id, so the routes and page addresses stay apart.
    const Case cases[] = {
        { "brk111", Reply::ok(R"(<transcript_list><track name="" lang_code="en"/><track name="" lang_c)") },
        { "brk222", Reply::ok("") },
        { "brk333", Reply::withStatus(404, R"(<transcript_list><track name="" lang_code="en"/></transcript_list>)") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        const auto container = requestTrackList(QStringLiteral("https://www.youtube.com/watch?v=") + id,
            "/timedtext?type=list&v=" + id.toLatin1(), c.reply);
        EXPECT_TRUE(container->subtitleTracks.isEmpty());
    }
}

TEST_F(SubtitlesTest, AHugeTrackListIsRefusedAndAnyListIsReadOffTheMainThread)
{
    // Far past any real list: refused while it arrives, nothing recorded, nothing kept in memory.
    QByteArray huge = R"(<?xml version="1.0" encoding="utf-8" ?><transcript_list docid="1">)";
    // Appends tracks with distinct codes l0, l1, … until the body passes 2 MiB.
    for (int i = 0; huge.size() <= 2 * 1024 * 1024; ++i)
        huge += R"(<track id="0" name="" lang_code="l)" + QByteArray::number(i) + R"("/>)";
    huge += "</transcript_list>";
    const auto flooded = requestTrackList(QStringLiteral("https://www.youtube.com/watch?v=hug111"),
        "/timedtext?type=list&v=hug111", Reply::ok(huge, "text/xml"));
    EXPECT_TRUE(flooded->subtitleTracks.isEmpty());
    // An empty dataSubTrack shows the refused body was not kept.
    EXPECT_TRUE(flooded->dataSubTrack.isEmpty());

    // A list of a normal size is read on a worker: the main thread returns before the tracks are in.
    auto container = DownloadItem::create();
    container->pageUrl = kWatch;
    // Sets the raw list directly, without the network, to time only the parsing.
    container->dataSubTrack = R"(<transcript_list><track name="" lang_code="en"/></transcript_list>)";
    controller.parseSubtitleTrackList(container);
    // Checking right after the call shows the parse had not finished on the calling thread.
    EXPECT_TRUE(container->subtitleTracks.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return container->subtitleTracks.contains(QStringLiteral("en")); }));
}

TEST(SubtitleLoader, OnlyPlainTokensAreSafeKeys)
{
    struct Case
    {
        QString key;
        bool safe;
    };
    // As the cases show, letters with dots, hyphens and underscores pass. Empty keys, "..",
    // slashes, surrounding newlines, spaces, ampersands and a lookalike Cyrillic letter are
    // refused.
    const Case cases[] = {
        { QStringLiteral("en"), true }, { QStringLiteral("a.en"), true }, { QStringLiteral("pt-BR"), true },
        { QStringLiteral("zh_Hans"), true }, { QString(), false }, { QStringLiteral(".."), false },
        { QStringLiteral("a..b"), false }, { QStringLiteral("en/x"), false },
        { QStringLiteral("en\n"), false }, // a list can spell it "en&#10;"
        { QStringLiteral("\nen"), false }, { QStringLiteral("e n"), false }, { QStringLiteral("x&v=1"), false },
        { QStringLiteral("\u0435n"), false }, // Cyrillic "е"
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubtitleLoader::isSafeKey(c.key), c.safe) << c.key.toStdString();
}

// ---------------------------------------------------------------------------------------------------------
// Conversion

TEST_F(SubtitlesTest, RealFfmpegTurnsWebVttIntoSubRip)
{
    const QString source = inDownloads(kTitle + QStringLiteral(".en.vtt"));
    ASSERT_TRUE(writeFile(source, webVtt("Hello, world")));

    // No REELWRIGHT_FFMPEG override is set here, so this runs the converter the loader uses by
    // default.
    EXPECT_TRUE(SubtitleLoader::convertSubtitlesToSrtFormatNow(source));
    // The output sits beside the source, with .srt in place of .vtt, and the source is removed
    // once conversion succeeds.
    const QByteArray srt = readAll(inDownloads(kTitle + QStringLiteral(".en.srt")));
    EXPECT_TRUE(srt.contains("00:00:01,000 --> 00:00:02,500")) << srt.constData();
    EXPECT_TRUE(srt.contains("Hello, world"));
    EXPECT_FALSE(QFileInfo::exists(source));
}

TEST_F(SubtitlesTest, FailedConversionKeepsTheDownloadedTrack)
{
    struct Case
    {
        const char* name;
        QByteArray script; // $7 is the output
    };
    // Each script leaves partial or empty output. The loader must report failure, keep the source
    // byte for byte, and leave no .srt behind.
    const Case cases[] = {
        { "exit status 1", "echo partial > \"$7\"\nexit 1\n" },
        { "killed by a signal", "echo partial > \"$7\"\nkill -9 $$\n" },
        { "success without output", ": > \"$7\"\nexit 0\n" },
    };
    const QString argsFile = folder.filePath(QStringLiteral("args.txt"));
    const QString fake = folder.filePath(QStringLiteral("fake-ffmpeg"));
    qputenv("REELWRIGHT_FFMPEG", fake.toUtf8());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake writes its arguments to argsFile, one per line, then runs the case's script,
        // where $7 is the seventh argument, the output path.
        ASSERT_TRUE(writeFile(fake, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argsFile.toUtf8() + "'\n" + c.script,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString source = inDownloads(kTitle + QStringLiteral(".de.vtt"));
        const QString output = inDownloads(kTitle + QStringLiteral(".de.srt"));
        ASSERT_TRUE(writeFile(source, webVtt("Hallo")));

        EXPECT_FALSE(SubtitleLoader::convertSubtitlesToSrtFormatNow(source));
        EXPECT_EQ(readAll(source), webVtt("Hallo"));
        EXPECT_FALSE(QFileInfo::exists(output));
        // Pins the command line: no stdin, input forced to webvtt, and -y so an existing output is
        // overwritten.
        EXPECT_EQ(QString::fromUtf8(readAll(argsFile)).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            QStringList({ "-nostdin", "-f", "webvtt", "-i", source, "-y", output }));
    }

    // A format ffmpeg cannot read is left as it came, without running anything.
    QFile::remove(argsFile);
    const QString ttml = inDownloads(kTitle + QStringLiteral(".en.ttml"));
    ASSERT_TRUE(writeFile(ttml, "<tt/>"));
    EXPECT_FALSE(SubtitleLoader::convertSubtitlesToSrtFormatNow(ttml));
    EXPECT_TRUE(QFileInfo::exists(ttml));
    EXPECT_FALSE(QFileInfo::exists(argsFile));
}

// ---------------------------------------------------------------------------------------------------------
// Download

TEST_F(SubtitlesTest, TracksAndCaptionsAreSavedBesideTheVideoOnce)
{
    // Echoes tlang when present, otherwise lang, so a translated caption can be told from a plain
    // track by its text.
    server.route("/api/timedtext", [](const test::Request& request) {
        const QUrlQuery query(QUrl(QString::fromUtf8(request.path)));
        const QString language = query.hasQueryItem(QStringLiteral("tlang")) ? query.queryItemValue("tlang")
                                                                             : query.queryItemValue("lang");
        return Reply::ok(webVtt("text " + language.toUtf8()), "text/vtt");
    });

    // The records as the link search leaves them: the page names the folder, the container the tracks.
    const auto container = containerOfPage(kWatch);
    for (const char* language : { "en", "de" })
        container->subtitleTracks.insert(QString::fromLatin1(language),
            SubtitleLoader::trackAddress(QString::fromLatin1(language), "abc123", "vtt", "").toString());
    // This hostile key carries a valid address, so it must be refused by its key alone.
    container->subtitleTracks.insert("../x", SubtitleLoader::trackAddress("en", "abc123", "vtt", "").toString());
    // The caption base has no language or format; the fetched URL checked below gains tlang=en and
    // fmt=vtt.
    const QString captionBase = QStringLiteral("https://www.youtube.com/api/timedtext?v=abc123&caps=asr&kind=asr");
    container->automaticCaptions.insert("a.en", captionBase);
    container->automaticCaptions.insert("de", captionBase);
    // "de" also names a manual track. The fetch count of three below shows the manual track and
    // the caption are not both downloaded under that key.
    container->automaticCaptions.insert("a.a/b", captionBase);
    auto item = DownloadItem::create();
    item->parent = container;
    item->pageUrl = kWatch;
    item->resourceTitle = kTitle;
    // Turns on automatic captions, which the a.en download in this test relies on.
    RWUserDefaults::setCurrentUserPreferences(
        QVariantMap { { RWUserDefaults::kDownloadAutomaticSubtitlesAlsoKey, true } });

    std::atomic<int> conversions = 0;
    // Builds the job once, so both loads below see exactly the same inputs.
    const SubtitleLoader::Job job = SubtitleLoader::jobForItem(item);
    const auto load = [&job, &conversions] {
        // The conversion callback counts every finished conversion, whatever its result.
        return loadInBackground(job, [&conversions](const QString&, bool) { ++conversions; });
    };

    const SubtitleLoader::Outcome first = load();
    // Refused keys are reported in this order: the manual one first, then the caption.
    EXPECT_EQ(first.refusedKeys, QStringList({ "../x", "a.a/b" }));
    ASSERT_EQ(first.fetchedUrls.size(), 3);
    const QUrlQuery caption(QUrl(first.fetchedUrls.last()));
    EXPECT_EQ(caption.queryItemValue("tlang"), QStringLiteral("en"));
    EXPECT_EQ(caption.queryItemValue("fmt"), QStringLiteral("vtt"));
    EXPECT_EQ(caption.queryItemValue("caps"), QStringLiteral("asr"));
    // Conversions are counted through the callback after loading, so the test waits for all three
    // instead of checking right away.
    ASSERT_TRUE(waitUntil([&] { return conversions.load() == 3; }));

    for (const char* key : { "en", "de", "a.en" }) {
        SCOPED_TRACE(key);
        const QString base = kTitle + QLatin1Char('.') + QLatin1String(key);
        EXPECT_TRUE(readAll(inDownloads(base + QStringLiteral(".srt"))).contains("00:00:01,000"));
        EXPECT_FALSE(QFileInfo::exists(inDownloads(base + QStringLiteral(".vtt"))));
    }
    // Exactly three files remain: the .srt files, with every .vtt source gone and nothing else
    // written.
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files).size(), 3);

    // A second launch finds the files and fetches nothing.
    const qsizetype requests = server.requests().size();
    // The second load finds the three .srt files already present and makes no request.
    const SubtitleLoader::Outcome second = load();
    EXPECT_TRUE(second.fetchedUrls.isEmpty());
    EXPECT_EQ(server.requests().size(), requests);
}

TEST_F(SubtitlesTest, SubtitlesAreNamedAfterTheFileBeingSaved)
{
    auto item = DownloadItem::create();
    item->pageUrl = kWatch;
    item->resourceTitle = kTitle;
    // Without a saved path, the subtitle base name is the resource title as given.
    EXPECT_EQ(SubtitleLoader::jobForItem(item).resourceTitle, kTitle);
    // A second copy of the same format is saved numbered; its subtitles follow it.
    item->pathToSavedFile = inDownloads(QStringLiteral("Clip(360p)1.mp4.rw/Clip(360p)1.mp4"));
    EXPECT_EQ(SubtitleLoader::jobForItem(item).resourceTitle, QStringLiteral("Clip(360p)1.mp4"));
}

TEST_F(SubtitlesTest, EveryPageAddressThatNamesTheVideoGetsItsSubtitles)
{
    server.route("/api/timedtext", Reply::ok(webVtt("text"), "text/vtt"));
    // A page the browser mode handed over keeps the address the user saw, whatever form it has.
    const QString pages[] = {
        kWatch,
        QStringLiteral("https://www.youtube.com/shorts/abc123"),
        QStringLiteral("https://www.youtube.com/live/abc123"),
        QStringLiteral("https://www.youtube.com/embed/abc123"),
        QStringLiteral("https://youtu.be/abc123"),
    };
    // Each page gets its own title, so a file saved in an earlier pass cannot make a later pass
    // skip its fetch.
    int n = 0;
    for (const QString& pageUrl : pages) {
        SCOPED_TRACE(qPrintable(pageUrl));
        const auto container = containerOfPage(pageUrl);
        container->subtitleTracks.insert("en", SubtitleLoader::trackAddress("en", "abc123", "vtt", "").toString());
        auto item = DownloadItem::create();
        item->parent = container;
        item->resourceTitle = QStringLiteral("Clip%1.mp4").arg(n++);

        // No conversion callback is passed, and the check below expects the saved name ending in
        // .en.vtt.
        const SubtitleLoader::Outcome outcome = loadInBackground(SubtitleLoader::jobForItem(item));
        ASSERT_EQ(outcome.savedFiles.size(), 1);
        EXPECT_EQ(QFileInfo(outcome.savedFiles.first()).fileName(), item->resourceTitle + QStringLiteral(".en.vtt"));
    }

    // A page that names no video fetches nothing, and the log says why.
    test::LogCapture log;
    // This item has no parent page, so the job gets its folder directly below. The tracks sit on
    // the item itself.
    auto item = DownloadItem::create();
    item->pageUrl = QStringLiteral("https://www.youtube.com/feed/trending");
    item->resourceTitle = kTitle;
    item->subtitleTracks.insert("en", SubtitleLoader::trackAddress("en", "abc123", "vtt", "").toString());
    SubtitleLoader::Job job = SubtitleLoader::jobForItem(item);
    job.folder = downloads;
    const qsizetype requests = server.requests().size();
    EXPECT_TRUE(loadInBackground(job).fetchedUrls.isEmpty());
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_TRUE(log.text().contains(QStringLiteral(
        "Subtitles are not loaded: the page address https://www.youtube.com/feed/trending names no video")))
        << log.text().toStdString();
}

TEST_F(SubtitlesTest, NothingIsFetchedWithoutFolderVideoOrPlainNamesAndTheLogSaysWhy)
{
    // The base job is complete; each case below copies it and breaks one field.
    SubtitleLoader::Job base;
    base.manualTracks.insert("en", SubtitleLoader::trackAddress("en", "abc123", "vtt", "").toString());
    base.pageUrl = kWatch;
    base.videoId = QStringLiteral("abc123");
    base.folder = downloads;
    base.resourceTitle = kTitle;
    base.format = QStringLiteral("vtt");

    struct Case
    {
        const char* name;
        SubtitleLoader::Job job;
        QString logged;
    };
    QList<Case> cases;
    cases.append({ "no folder", base, QStringLiteral("Folder for loading video with subtitles not exists") });
    // last() edits the copy just appended, leaving base unchanged for the next case.
    cases.last().job.folder = folder.filePath(QStringLiteral("missing"));
    cases.append({ "no video", base, QStringLiteral("names no video") });
    cases.last().job.videoId.clear();
    cases.append({ "hostile format", base, QStringLiteral("Subtitle format refused: ../../vtt") });
    cases.last().job.format = QStringLiteral("../../vtt");
    cases.append({ "hostile title", base, QStringLiteral("Subtitle tracks not loaded: en") });
    // A title starting with ../ would place files one level above the downloads folder.
    cases.last().job.resourceTitle = QStringLiteral("../Clip");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        EXPECT_TRUE(loadInBackground(c.job).fetchedUrls.isEmpty());
        EXPECT_TRUE(log.text().contains(c.logged)) << log.text().toStdString();
    }
    // Across all four cases no request was made. The downloads folder and its parent hold no
    // track, so the ../Clip title wrote nothing outside.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(QDir(downloads).isEmpty());
    EXPECT_TRUE(QDir(folder.path()).entryList({ QStringLiteral("*.vtt") }, QDir::Files).isEmpty());
}

} // namespace
