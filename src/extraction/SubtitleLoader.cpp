#include "extraction/SubtitleLoader.h"

#include "extraction/YoutubeExtractor.h"
#include "model/DownloadItem.h"
#include "model/RWUserDefaults.h"
#include "model/Utility.h"
#include "platform/BlockingHttp.h"
#include "platform/Executables.h"
#include "platform/MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrlQuery>
#include <QtDebug>

#include <algorithm>

namespace rw {

namespace {

const QString kCaptionPrefix = QStringLiteral("a.");
// ffmpeg gets this long to convert one track; a converter that hangs must not hold a pool thread forever.
constexpr int kConversionTimeoutMs = 120 * 1000;

SubtitleTrackMap toTrackMap(const QVariantMap& map)
{
    SubtitleTrackMap tracks;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        tracks.insert(it.key(), it.value().toString());
    return tracks;
}

// The text of a track, or nothing (logged) when it could not be read as UTF-8 text.
std::optional<QByteArray> readTrack(const QUrl& address)
{
    const BlockingHttp::Result result = BlockingHttp::get(address);
    if (result.error) {
        qWarning().noquote() << result.error->localizedDescription();
        return std::nullopt;
    }
    if (!result.ok()) {
        qWarning().noquote()
            << QStringLiteral("The subtitle track was refused (HTTP status %1).").arg(result.response.statusCode);
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(result.body);
    if (decoder.hasError()) {
        qWarning("The subtitle track is not UTF-8 text.");
        return std::nullopt;
    }
    return result.body;
}

// The file of a track in the folder, or "" when the name would put it anywhere else.
QString trackFilePath(const SubtitleLoader::Job& job, const QString& key)
{
    if (job.resourceTitle.isEmpty() || job.resourceTitle.contains(QLatin1Char('/')))
        return {};
    const QString path = QDir(job.folder).filePath(QStringLiteral("%1.%2.%3").arg(job.resourceTitle, key, job.format));
    if (!Utility::isPathInside(path, job.folder)
        || QFileInfo(path).absolutePath() != QFileInfo(job.folder).absoluteFilePath())
        return {};
    return path;
}

QString srtPathFor(const QString& path)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".srt"));
}

// A track is fetched once: its source or its SubRip file on disk means an earlier launch already did.
bool trackAlreadyPresent(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo::exists(srtPathFor(path));
}

bool writeTrack(const QString& path, const QByteArray& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        qWarning().noquote() << file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool SubtitleLoader::isSafeKey(const QString& key)
{
    // Character by character rather than a pattern: workers check keys, and no static of ours may be destroyed
    // at exit under one still running. A pattern's "$" would also let a final line break through.
    const auto plain = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.'
            || c == u'_' || c == u'-';
    };
    return !key.isEmpty() && std::all_of(key.cbegin(), key.cend(), plain) && !key.contains(QLatin1String(".."));
}

QString SubtitleLoader::subtitlesFormat()
{
    const QString format = RWUserDefaults::youtubeSubtitlesFormat();
    return format.isEmpty() ? QStringLiteral("vtt") : format;
}

std::optional<QString> SubtitleLoader::ffmpegInputFormat(const QString& subtitleFormat)
{
    // The site's other formats (srv1-3, ttml, json3) have no ffmpeg demuxer; srt needs no conversion.
    if (subtitleFormat.compare(QLatin1String("vtt"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("webvtt");
    return std::nullopt;
}

QUrl SubtitleLoader::trackListAddress(const QString& videoId)
{
    QUrl url(QStringLiteral("https://video.google.com/timedtext"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("type"), QStringLiteral("list"));
    query.addQueryItem(QStringLiteral("v"), videoId);
    url.setQuery(query);
    return url;
}

QUrl SubtitleLoader::trackAddress(
    const QString& language, const QString& videoId, const QString& format, const QString& name)
{
    QUrl url(QStringLiteral("https://www.youtube.com/api/timedtext"));
    QUrlQuery query;
    // Names are free text ("English (United Kingdom)"); QUrlQuery alone would leave "&" and "+" as they are.
    const auto encoded = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    query.addQueryItem(QStringLiteral("lang"), encoded(language));
    query.addQueryItem(QStringLiteral("v"), encoded(videoId));
    query.addQueryItem(QStringLiteral("fmt"), encoded(format));
    query.addQueryItem(QStringLiteral("name"), encoded(name));
    url.setQuery(query);
    return url;
}

std::optional<QUrl> SubtitleLoader::captionAddress(
    const QString& baseAddress, const QString& language, const QString& format)
{
    QUrl url(baseAddress, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("tlang"));
    query.removeAllQueryItems(QStringLiteral("fmt"));
    query.addQueryItem(QStringLiteral("tlang"), QString::fromLatin1(QUrl::toPercentEncoding(language)));
    query.addQueryItem(QStringLiteral("fmt"), QString::fromLatin1(QUrl::toPercentEncoding(format)));
    url.setQuery(query);
    return url;
}

SubtitleLoader::Job SubtitleLoader::jobForItem(const std::shared_ptr<DownloadItem>& item)
{
    Job job;
    if (!item)
        return job;
    const std::shared_ptr<DownloadItem> container = item->parentItem();
    const DownloadItem& source = container ? *container : *item;
    job.manualTracks = toTrackMap(source.subtitleTracks);
    job.automaticCaptions = toTrackMap(source.automaticCaptions);
    job.pageUrl = item->getPageUrl();
    // Any address form the site opens a video with (watch, shorts, live, embed, short links): a page handed
    // over by the browser mode keeps the form the user saw.
    job.videoId = YoutubeExtractor::extractVideoIdFromURL(job.pageUrl);
    job.folder = item->getPathToFolderOfDownloads();
    // Named after the file being saved: a second copy of the same format is numbered, and its subtitles
    // must not overwrite those of the first.
    const QString saved = QFileInfo(item->pathToSavedFile).fileName();
    job.resourceTitle = saved.isEmpty() ? item->resourceTitle : saved;
    job.format = subtitlesFormat();
    job.downloadAutomaticSubtitles = RWUserDefaults::downloadAutomaticSubtitles();
    return job;
}

SubtitleLoader::Outcome SubtitleLoader::loadingOfSubtitlesForDownloadItem(const std::shared_ptr<DownloadItem>& item)
{
    return loadSubtitles(jobForItem(item));
}

void SubtitleLoader::startLoadingOfSubtitlesForDownloadItem(const std::shared_ptr<DownloadItem>& item)
{
    const Job job = jobForItem(item);
    dispatchToBackground([job] { loadSubtitles(job); });
}

SubtitleLoader::Outcome SubtitleLoader::loadSubtitles(const Job& job, ConversionEnded conversionEnded)
{
    Outcome outcome;
    if (job.videoId.isEmpty()) {
        qWarning().noquote()
            << QStringLiteral("Subtitles are not loaded: the page address %1 names no video").arg(job.pageUrl);
        return outcome;
    }
    if (job.folder.isEmpty() || !QFileInfo(job.folder).isDir()) {
        qWarning("Folder for loading video with subtitles not exists");
        return outcome;
    }
    if (!isSafeKey(job.format)) {
        qWarning().noquote() << QStringLiteral("Subtitle format refused: %1").arg(job.format);
        return outcome;
    }

    const auto saveAndConvert = [&](const QString& path, const QByteArray& text) {
        if (writeTrack(path, text)) {
            outcome.savedFiles.append(path);
            convertSubtitlesToSrtFormat(path, conversionEnded);
        }
    };

    for (auto it = job.manualTracks.cbegin(); it != job.manualTracks.cend(); ++it) {
        const QString& key = it.key();
        const QString path = isSafeKey(key) ? trackFilePath(job, key) : QString();
        if (path.isEmpty()) {
            outcome.refusedKeys.append(key);
            continue;
        }
        if (trackAlreadyPresent(path))
            continue;
        const QUrl address(it.value(), QUrl::StrictMode);
        const QString scheme = address.scheme().toLower();
        if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            outcome.refusedKeys.append(key);
            continue;
        }
        outcome.fetchedUrls.append(address.toString(QUrl::FullyEncoded));
        const std::optional<QByteArray> text = readTrack(address);
        if (text)
            saveAndConvert(path, *text);
    }

    const auto logRefusals = [&outcome] {
        if (!outcome.refusedKeys.isEmpty())
            qWarning().noquote() << QStringLiteral("Subtitle tracks not loaded: %1 (not a plain name or address)")
                                        .arg(outcome.refusedKeys.join(QStringLiteral(", ")));
    };
    if (job.automaticCaptions.isEmpty() || !job.downloadAutomaticSubtitles) {
        logRefusals();
        return outcome;
    }
    for (auto it = job.automaticCaptions.cbegin(); it != job.automaticCaptions.cend(); ++it) {
        const QString& key = it.key();
        const QString language = key.startsWith(kCaptionPrefix) ? key.mid(kCaptionPrefix.size()) : key;
        const QString path = isSafeKey(key) && isSafeKey(language) ? trackFilePath(job, key) : QString();
        const std::optional<QUrl> address = captionAddress(it.value(), language, job.format);
        if (path.isEmpty() || !address) {
            outcome.refusedKeys.append(key);
            continue;
        }
        // An "a."-prefixed caption lies beside the manual track of its language; a bare key would replace it.
        if (job.manualTracks.contains(key))
            continue;
        if (trackAlreadyPresent(path))
            continue;
        outcome.fetchedUrls.append(address->toString(QUrl::FullyEncoded));
        const std::optional<QByteArray> text = readTrack(*address);
        // A caption the site will not give means the others are refused as well.
        if (!text) {
            qWarning("The remaining automatic captions are not loaded.");
            break;
        }
        saveAndConvert(path, *text);
    }
    logRefusals();
    return outcome;
}

void SubtitleLoader::convertSubtitlesToSrtFormat(const QString& path, ConversionEnded conversionEnded)
{
    dispatchToBackground([path, conversionEnded] {
        const bool converted = convertSubtitlesToSrtFormatNow(path);
        if (conversionEnded)
            conversionEnded(path, converted);
    });
}

bool SubtitleLoader::convertSubtitlesToSrtFormatNow(const QString& path)
{
    const std::optional<QString> inputFormat = ffmpegInputFormat(QFileInfo(path).suffix());
    if (!inputFormat)
        return false;
    const QString output = srtPathFor(path);
    const QString ffmpeg = Executables::ffmpeg();

    bool converted = false;
    if (!ffmpeg.isEmpty()) {
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(ffmpeg,
            { QStringLiteral("-nostdin"), QStringLiteral("-f"), *inputFormat, QStringLiteral("-i"), path,
                QStringLiteral("-y"), output });
        if (process.waitForStarted() && process.waitForFinished(kConversionTimeoutMs)) {
            converted = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
                && QFileInfo(output).size() > 0;
        } else {
            process.kill();
            process.waitForFinished();
        }
    }

    if (!converted) {
        qWarning("The task of subtitles conversion of video was completed with an error.");
        // A broken .srt would stop the next launch from fetching the track again.
        QFile::remove(output);
        return false;
    }
    if (QFileInfo::exists(path) && !QFile::remove(path))
        qWarning().noquote() << QStringLiteral("Could not remove %1").arg(path);
    return true;
}

} // namespace rw
