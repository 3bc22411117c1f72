#include "model/Utility.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFileInfo>
#include <QVariant>
#include <QVariantMap>
#include <QtGlobal>

#include "model/DownloadItem.h"
#include "model/FileNameParts.h"
#include "model/FormatMenuEntry.h"
#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "platform/Alerts.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Reachability.h"

namespace rw {

namespace {

// A file name must fit both the 127-character rule and the common 255-byte limit of Linux file systems,
// with room left for the suffixes and extensions appended later (".part.mp4.rw", counters).
constexpr int kMaxNameCharacters = 127;
constexpr int kMaxNameUtf8Bytes = 200;

int utf8Length(char32_t codePoint)
{
    if (codePoint < 0x80)
        return 1;
    if (codePoint < 0x800)
        return 2;
    if (codePoint < 0x10000)
        return 3;
    return 4;
}

bool hasHttpScheme(const QString& text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString withHttpScheme(const QString& text)
{
    return hasHttpScheme(text) ? text : QStringLiteral("http://") + text;
}

bool somethingExistsAt(const QString& path)
{
    // A dangling symbolic link counts as taken: writing through it would create its target elsewhere.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Absolute, cleaned, and resolved through symbolic links as far as the path exists, so a link inside a
// folder that points out of it is seen for what it is.
QString resolvedPath(const QString& path)
{
    QString rest;
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        rest = existing.mid(slash) + rest;
        existing = slash > 0 ? existing.left(slash) : QStringLiteral("/");
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = existing;
    return QDir::cleanPath(canonical + rest);
}

QString standardizedPath(const QString& path)
{
    QString expanded = path;
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    return QDir::cleanPath(expanded);
}

const QStringList& videoExtensions()
{
    static const QStringList list { "mp4", "3gp", "mpeg", "flv", "asf", "avi", "mov", "mkv", "m4v", "mp2", "mpg",
        "mpg2", "mpg4", "qt", "ts", "wmv", "webm", "f4v", "ogv", "ogm", "divx", "asx", "xvid", "3g2" };
    return list;
}

const QStringList& audioExtensions()
{
    static const QStringList list { "mp3", "m4a", "webm", "opus" };
    return list;
}

const QStringList& flashExtensions()
{
    static const QStringList list { "swf", "fla", "swd", "swc" };
    return list;
}

bool containsIgnoringCase(const QStringList& list, const QString& extension)
{
    return !extension.isEmpty() && list.contains(extension, Qt::CaseInsensitive);
}

} // namespace

// --- network ---

bool Utility::networkIsAvailable()
{
    return Reachability::isNetworkReachable();
}

bool Utility::checkNetworkConnection()
{
    if (networkIsAvailable())
        return true;
    // The caller abandons its action right away; the alert must not hold it up, whatever thread it is on.
    dispatchToMain([] {
        showWarningAlert(Localizer::localizedStringForKey(QStringLiteral("alertNetworkAvailableMessage")),
            Localizer::localizedStringForKey(QStringLiteral("alertNetworkAvailableInfo")));
    });
    return false;
}

// --- alerts ---

void Utility::showWarningAlert(const QString& message, const QString& info)
{
    Alerts::Request request;
    request.style = Alerts::Warning;
    request.message = message;
    request.informativeText = info;
    request.buttons = QStringList { Localizer::okButtonTitle() };
    Alerts::instance().run(request);
}

// --- addresses ---

std::optional<QUrl> Utility::createCorrectUrlFromString(const QString& text)
{
    const QString prefixed = withHttpScheme(text);
    QUrl url(prefixed, QUrl::StrictMode);
    if (url.isValid())
        return url;
    url = QUrl(percentEncodingForUrl(prefixed), QUrl::StrictMode);
    if (url.isValid())
        return url;
    return std::nullopt;
}

QString Utility::percentEncodingForUrl(const QString& text)
{
    // Letters, digits and what may stand in a host or a query.
    static const QByteArray allowed = QByteArrayLiteral("!$&'()*+,-./:;=?@_~[]");
    return QString::fromLatin1(QUrl::toPercentEncoding(text, allowed));
}

QString Utility::displaceInvalidSymbolsInQueryString(const QString& text)
{
    // The result is one query value. What RFC 3986 lets a query hold stays as typed (the routing cuts a
    // typed "http://" off the result, so ":" and "/" must survive), but the characters that would end or
    // change the value are encoded: "rock & roll" must not end at "&", "c#" must not start a fragment, and
    // "+" and "=" keep their literal meaning.
    static const QByteArray allowedInValue = QByteArrayLiteral(":/?@!$'()*,;");
    return QString::fromLatin1(QUrl::toPercentEncoding(text.trimmed(), allowedInValue));
}

QString Utility::stringByAddingPercentEncodingForRFC3986(const QString& text)
{
    // Unreserved "-._~" and ASCII letters and digits are never encoded by QUrl; keep the reserved set too.
    static const QByteArray reserved = QByteArrayLiteral(":/?#[]@!$&'()*+,;=");
    return QString::fromLatin1(QUrl::toPercentEncoding(text, reserved));
}

QString Utility::suggestedFilenameForUrl(const QString& address)
{
    const auto url = createCorrectUrlFromString(address);
    if (!url)
        return {};
    // Split before decoding, so an encoded slash stays part of its component.
    const QStringList components = url->path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return {};
    return QUrl::fromPercentEncoding(components.last().toUtf8());
}

QString Utility::urlWithoutQueryFragmentParameters(const QString& address)
{
    QString result = address;
    for (const QString& marker :
        { QStringLiteral("?"), QStringLiteral(";"), QStringLiteral("#"), QStringLiteral("/&") }) {
        const qsizetype position = result.indexOf(marker);
        if (position >= 0)
            result.truncate(position);
    }
    return result;
}

// --- file names and folders ---

QString Utility::removeInvalidSymbolsInFilePath(const QString& title)
{
    QString result = title;
    result.replace(QLatin1Char(','), QLatin1Char(' '));
    result.replace(QLatin1Char('.'), QLatin1Char('_'));
    result.replace(QLatin1Char('\''), QLatin1Char(' '));
    result.replace(QLatin1Char('/'), QLatin1Char(' '));
    result.replace(QLatin1Char('?'), QLatin1Char(' '));
    result.replace(QLatin1Char(':'), QLatin1Char(' '));
    result.replace(QLatin1Char('#'), QLatin1Char('_'));
    result.replace(QLatin1Char('|'), QLatin1Char('_'));
    return result;
}

QString Utility::checkNameAndCutLengthIfNeed(const QString& title)
{
    if (title.isEmpty())
        return {};
    const QString replaced = removeInvalidSymbolsInFilePath(title);

    // Walk by code point: control characters and broken surrogates are dropped, and the cut never splits a pair.
    QString result;
    result.reserve(qMin<qsizetype>(replaced.size(), kMaxNameCharacters));
    int bytes = 0;
    for (qsizetype i = 0; i < replaced.size();) {
        const QChar unit = replaced.at(i);
        char32_t codePoint = unit.unicode();
        int units = 1;
        if (unit.isHighSurrogate() && i + 1 < replaced.size() && replaced.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(unit, replaced.at(i + 1));
            units = 2;
        }
        i += units;
        if (units == 1 && unit.isSurrogate())
            continue;
        // Format characters (bidirectional controls, zero-width joiners, ...) and line or paragraph
        // separators are invisible or break the name: "\u202Egnp.exe" would show as an image's name.
        const QChar::Category category = QChar::category(codePoint);
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            continue;
        if (result.isEmpty() && codePoint == U'.')
            continue; // a leading dot would hide the file or, as "..", leave the folder
        const int codePointBytes = utf8Length(codePoint);
        if (result.size() + units > kMaxNameCharacters || bytes + codePointBytes > kMaxNameUtf8Bytes)
            break;
        bytes += codePointBytes;
        if (units == 2) {
            result.append(unit);
            result.append(replaced.at(i - 1));
        } else {
            result.append(unit);
        }
    }
    // A path component must never be empty.
    return result.isEmpty() ? QStringLiteral("_") : result;
}

QString Utility::addSuffixForFileName(const QString& name, const QString& extension, const QString& folder)
{
    QString base = name;
    if (!folder.isEmpty())
        base = folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;

    const bool withExtension = !extension.isEmpty();
    QString candidate = withExtension ? base + QLatin1Char('.') + extension : base;
    const QString ownExtension = extensionOfName(base);
    const QString baseWithoutOwnExtension
        = ownExtension.isEmpty() ? base : base.left(base.size() - ownExtension.size() - 1);

    for (int n = 1; somethingExistsAt(candidate); ++n) {
        const QString number = QString::number(n);
        if (!withExtension)
            candidate = base + number;
        else if (ownExtension.isEmpty())
            candidate = base + number + QLatin1Char('.') + extension;
        else
            candidate
                = baseWithoutOwnExtension + number + QLatin1Char('.') + ownExtension + QLatin1Char('.') + extension;
    }
    return candidate;
}

QString Utility::createFolderAtPath(const QString& path)
{
    const QString standardized = standardizedPath(path);
    if (!standardized.isEmpty() && QFileInfo(standardized).isDir())
        return standardized;
    // A file in the way is a failure: callers go on to put files inside the path.
    if (!standardized.isEmpty() && somethingExistsAt(standardized)) {
        qWarning("%s",
            qUtf8Printable(QStringLiteral("Directory was not created: %1")
                               .arg(QStringLiteral("a file exists at %1").arg(standardized))));
        return {};
    }

    std::error_code error;
    if (standardized.isEmpty()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    } else {
        const std::filesystem::path folder(standardized.toStdString());
        // A new account may have no download location yet, so the default folder brings its parents along;
        // a folder the user chose is never made up below a missing parent (it may be an unplugged disk).
        if (standardized == standardizedPath(Paths::defaultDownloadsFolder()))
            std::filesystem::create_directories(folder, error);
        else
            std::filesystem::create_directory(folder, error);
    }
    if (error) {
        qWarning("%s",
            qUtf8Printable(QStringLiteral("Directory was not created: %1: %2")
                               .arg(standardized, QString::fromStdString(error.message()))));
        return {};
    }
    return standardized;
}

bool Utility::folderIsAvailableByPath(const QString& path)
{
    if (!path.isEmpty() && QFileInfo(path).isDir())
        return true;
    showWarningAlert(Localizer::localizedStringForKey(QStringLiteral("alertPathNotExistsMessage")),
        Localizer::localizedStringForKey(QStringLiteral("alertPathNotExistsInfo")));
    return false;
}

bool Utility::isPathInside(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString resolvedFolder = resolvedPath(folder);
    const QString resolved = resolvedPath(path);
    if (resolved == resolvedFolder)
        return false;
    const QString prefix
        = resolvedFolder.endsWith(QLatin1Char('/')) ? resolvedFolder : resolvedFolder + QLatin1Char('/');
    return resolved.startsWith(prefix);
}

// --- classification ---

QStringList Utility::typeExtensionsForName(const QString& groupName)
{
    if (groupName == QLatin1String("Video file"))
        return videoExtensions();
    if (groupName == QLatin1String("Audio file"))
        return audioExtensions();
    if (groupName == QLatin1String("Flash file"))
        return flashExtensions();
    return {};
}

QStringList Utility::getExtensionsForType(int group)
{
    switch (group) {
    case FileTypeGroupAll:
        return videoExtensions() + audioExtensions() + flashExtensions();
    case FileTypeGroupAudio:
        return audioExtensions();
    case FileTypeGroupVideo:
        return videoExtensions();
    case FileTypeGroupFlash:
        return flashExtensions();
    default:
        return {};
    }
}

bool Utility::isSupportedFileTypes(const QString& extension)
{
    return containsIgnoringCase(getExtensionsForType(FileTypeGroupAll), extension);
}

bool Utility::isSupportedVideo(const QString& extension)
{
    return containsIgnoringCase(videoExtensions(), extension);
}

bool Utility::isSupportedAudio(const QString& extension)
{
    return containsIgnoringCase(audioExtensions(), extension);
}

bool Utility::isSupportedFlash(const QString& extension)
{
    return containsIgnoringCase(flashExtensions(), extension);
}

int Utility::identifyTypeOfStream(const QString& playPath)
{
    if (playPath.contains(QLatin1String("mp3:")) || playPath.contains(QLatin1String(".mp3")))
        return StreamTypeMp3;
    for (const char* marker : { "mp4:", ".m4v", ".mp4", ".mpg", ".mpeg" }) {
        if (playPath.contains(QLatin1String(marker)))
            return StreamTypeMp4Flv;
    }
    return StreamTypeFlv;
}

QString Utility::typeOfStreamToString(int streamType)
{
    switch (streamType) {
    case StreamTypeMp3:
        return QStringLiteral("mp3");
    case StreamTypeFlv:
        return QStringLiteral("flv");
    case StreamTypeMp4Flv:
        return QStringLiteral("mp4.flv");
    default:
        return QStringLiteral("unknown");
    }
}

QString Utility::currentFilterToString(int scopeFilter)
{
    switch (scopeFilter) {
    case ScopeFilterVideo:
        return QStringLiteral("video");
    case ScopeFilterAudio:
        return QStringLiteral("audio");
    case ScopeFilterFlash:
        return QStringLiteral("flash");
    default:
        return QString();
    }
}

QString Utility::titleOfButtonFormatResolutionDependingOnMenuItem(const FormatMenuEntry& entry)
{
    const std::shared_ptr<DownloadItem>& item = entry.item;
    if (!item)
        return {};
    if (item->mimeType.startsWith(QLatin1String("video"), Qt::CaseInsensitive)) {
        const QString type = item->resourceType == QLatin1String("webm") ? QStringLiteral("mp4") : item->resourceType;
        QString resolution = DownloadItem::decideSuffixByResolution(item->resolution);
        if (resolution.isEmpty())
            resolution = QStringLiteral("%1p").arg(item->resolution.load());
        const quint64 fps = item->fps;
        // One multi-argument arg() call, so a "%1" inside the type text is never substituted again.
        return QStringLiteral("%1 %2 %3").arg(type, resolution, fps >= 31 ? QString::number(fps) : QString());
    }
    if (item->mimeType.startsWith(QLatin1String("audio"), Qt::CaseInsensitive))
        return QStringLiteral("%1 %2 Kb/s").arg(item->resourceType, QString::number(item->audioBitrate.load()));
    return {};
}

// --- progress texts and notices ---

QString Utility::timeLeftToLoadItem(const DownloadItem& item)
{
    return timeLeftToLoadItem(item, QDateTime::currentDateTime());
}

QString Utility::timeLeftToLoadItem(const DownloadItem& item, const QDateTime& now)
{
    // Without a start time or a known total there is nothing to estimate from.
    if (!item.startDownload.isValid() || item.totalExpectedBytes.load() <= 0)
        return {};
    const double elapsed = item.startDownload.msecsTo(now) / 1000.0;
    double total = double(item.totalExpectedBytes.load());
    double received = double(item.partReceivedBytes.load()) + double(item.receivedBytes.load());
    if (item.youtubeDashVideo()) {
        total += double(item.totalExpectedBytesOfSound.load());
        received += double(item.partReceivedBytesOfSound.load()) + double(item.receivedBytesOfSound.load());
    }
    double estimate = received > 0 ? elapsed * total / received : elapsed;
    // A wild estimate (a few bytes of a huge total) must not overflow the conversion to whole seconds.
    constexpr double kLongestEstimate = 1e12;
    estimate = qBound(-kLongestEstimate, estimate, kLongestEstimate);
    const qint64 remaining
        = std::llabs(std::llround(estimate) - std::llround(qBound(-kLongestEstimate, elapsed, kLongestEstimate)));

    if (remaining >= 3600)
        return Localizer::localizedStringForKey(QStringLiteral("hourRemaining")).arg(remaining / 3600);
    if (remaining >= 60)
        return Localizer::localizedStringForKey(QStringLiteral("minRemaining")).arg(remaining / 60);
    if (remaining >= 1)
        return Localizer::localizedStringForKey(QStringLiteral("secRemaining")).arg(remaining);
    return {};
}

void Utility::notifyOnQuantityOfReceivedData(qint64 received, qint64 expected)
{
    QVariantMap userInfo;
    userInfo.insert(QStringLiteral("received"), QVariant::fromValue<qint64>(received));
    userInfo.insert(QStringLiteral("expected"), QVariant::fromValue<qint64>(expected));
    NotificationCenter::defaultCenter().post(Notifications::ChangingProgressViewOfLoading, userInfo);
}

std::optional<double> Utility::loadingPercent(qint64 received, qint64 expected)
{
    if (received == 0 || expected == 0)
        return std::nullopt;
    return std::clamp(double(received) * 100.0 / double(expected), 0.0, 100.0);
}

} // namespace rw
