#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <atomic>
#include <mutex>
#include <utility>

namespace rw {

// An event's properties in the order they were given (a QVariantMap would sort them). Booleans are bool
// variants, counts and sizes 64-bit integers.
using StatisticsDictionary = QList<std::pair<QString, QVariant>>;

// Usage statistics. The application configures the shared object once at launch and reports user actions as
// named events. Nothing ever leaves the machine: while statistics are enabled and the user's "SendStatistics"
// preference is on, each event is appended as one JSON line to a journal in the data folder, where the user
// can read it; otherwise it is dropped. No application key is built into the program, and a key that is
// supplied is never written anywhere.
//
// Main thread (the preference is read from the preferences store).
class Tallyvane
{
public:
    static Tallyvane& sharedTallyvane();

    // The three launch calls, in this order, before any event.
    void setEnabled(bool enabled);
    void setApplicationId(const QString& applicationId);
    void setApplicationKey(const QString& applicationKey);

    bool isEnabled() const { return m_enabled; }
    QString applicationId() const;
    bool hasApplicationKey() const;

    static void sendEvent(const QString& name, const StatisticsDictionary& dictionary);

    // "<data folder>/UsageStatistics.jsonl" unless a test points it elsewhere; "" restores the default.
    QString journalPath() const;
    void setJournalPath(const QString& path);

    // One journal line (without its line end): {"time":…,"event":…,"applicationId":…,"properties":{…}},
    // the properties in dictionary order.
    static QByteArray journalLine(
        const QString& time, const QString& applicationId, const QString& name, const StatisticsDictionary& dictionary);

    // A journal that grows past this is moved to "<journal>.old" (replacing an older one) before the next line.
    static constexpr qint64 kJournalSizeLimit = 1024 * 1024;

private:
    Tallyvane() = default;
    void record(const QString& name, const StatisticsDictionary& dictionary);

    std::atomic<bool> m_enabled { false };
    mutable std::mutex m_mutex;
    QString m_applicationId;
    QString m_applicationKey;
    QString m_journalPath;
};

// Sets the shared object up as launch does: enabled by the "SendStatistics" preference, the application id
// "55", and the application key from the environment variable REELWRIGHT_STATISTICS_KEY (none when unset).
void configureStatisticsAtLaunch();

// The dictionaries of the three events, keys in the order the events are defined with.
namespace StatisticsEvents {

inline const QString browseURL = QStringLiteral("browseURL");
inline const QString downloadURL = QStringLiteral("downloadURL");
inline const QString downloadAll = QStringLiteral("downloadAll");

// "domain", "youtubePlaylist", "viaBrowserBookmark", "viaAppBookmark", "viaUserBokmark".
StatisticsDictionary browseURLDictionary(
    const QString& domain, bool youtubePlaylist, bool viaBrowserBookmark, bool viaAppBookmark, bool viaUserBookmark);
// "domain", "size", "type", "youtubePlaylist".
StatisticsDictionary downloadURLDictionary(
    const QString& domain, qint64 size, const QString& type, bool youtubePlaylist);
// "domain", "youtubePlaylist", "count", "filter".
StatisticsDictionary downloadAllDictionary(
    const QString& domain, bool youtubePlaylist, quint64 count, const QString& filter);

} // namespace StatisticsEvents

} // namespace rw
