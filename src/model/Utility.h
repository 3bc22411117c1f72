#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace rw {

class DownloadItem;
struct FormatMenuEntry;

// Extension groups, the argument of getExtensionsForType.
enum FileTypeGroup : int {
    FileTypeGroupAll = 0,
    FileTypeGroupAudio = 1,
    FileTypeGroupVideo = 2,
    FileTypeGroupFlash = 3,
    FileTypeGroupSubtitle = 4,
};

// The type of an RTMP play path.
enum StreamType : int {
    StreamTypeMp3 = 1,
    StreamTypeFlv = 2,
    StreamTypeMp4Flv = 3,
};

// Small decisions that must be made the same way everywhere. Callable from any thread except
// folderIsAvailableByPath and showWarningAlert (they ask the user).
class Utility
{
public:
    // --- network ---
    static bool networkIsAvailable();
    static bool checkNetworkConnection(); // false also queues the no-network alert on the main thread

    // --- alerts ---
    // A warning the user can only acknowledge: one OK button.
    static void showWarningAlert(const QString& message, const QString& info);

    // --- addresses ---
    static std::optional<QUrl> createCorrectUrlFromString(const QString& text);
    static QString percentEncodingForUrl(const QString& text);
    static QString displaceInvalidSymbolsInQueryString(const QString& text);
    static QString stringByAddingPercentEncodingForRFC3986(const QString& text);
    static QString suggestedFilenameForUrl(const QString& address);
    static QString urlWithoutQueryFragmentParameters(const QString& address);

    // --- file names and folders ---
    static QString removeInvalidSymbolsInFilePath(const QString& title);
    // The one cleaner for path components built from outside text: no "/", control, format (Cf) or line and
    // paragraph separator characters, no leading dot,
    // at most 127 UTF-16 units and 200 UTF-8 bytes, never a split surrogate pair; "" stays "", but other text
    // that cleans to nothing becomes "_".
    static QString checkNameAndCutLengthIfNeed(const QString& title);
    static QString addSuffixForFileName(const QString& name, const QString& extension, const QString& folder);
    static QString createFolderAtPath(const QString& path); // "" on failure
    static bool folderIsAvailableByPath(const QString& path);
    // Whether path lies strictly below folder once both are made absolute, cleaned and, as far as they exist,
    // resolved through symbolic links.
    static bool isPathInside(const QString& path, const QString& folder);

    // --- classification ---
    static QStringList typeExtensionsForName(const QString& groupName);
    static QStringList getExtensionsForType(int group);
    static bool isSupportedFileTypes(const QString& extension);
    static bool isSupportedVideo(const QString& extension);
    static bool isSupportedAudio(const QString& extension);
    static bool isSupportedFlash(const QString& extension);
    static int identifyTypeOfStream(const QString& playPath);
    static QString typeOfStreamToString(int streamType);
    static QString currentFilterToString(int scopeFilter);
    static QString titleOfButtonFormatResolutionDependingOnMenuItem(const FormatMenuEntry& entry);

    // --- progress texts and notices ---
    static QString timeLeftToLoadItem(const DownloadItem& item);
    static QString timeLeftToLoadItem(const DownloadItem& item, const QDateTime& now);
    static void notifyOnQuantityOfReceivedData(qint64 received, qint64 expected);
    // The share of a page's loading those two numbers tell, 0 to 100; nothing while either is still zero.
    static std::optional<double> loadingPercent(qint64 received, qint64 expected);
};

} // namespace rw
