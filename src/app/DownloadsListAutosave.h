#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace rw {

class AppDelegate;
class DownloadItem;

// Keeps the stored downloads list current while the application runs, so that a crash or a power cut
// loses no record and the next launch resumes from the bytes on disk. A record added, removed or changing
// state is stored on the next turn of the event loop when nothing was stored in the last second, else at
// the end of that second (changes in it are coalesced).
//
// The main thread only takes a snapshot: each record's stored form is kept from the last store and built
// again only for records that changed, so a store at 10 000 records costs a walk over the list, not 10 000
// dictionaries. The preferences store's worker turns the snapshot into text and replaces the file
// atomically, one write at a time and always from the newest snapshot. It must not outlive the delegate.
// Main thread.
class DownloadsListAutosave : public QObject
{
public:
    static constexpr int kCoalescingMs = 1000;

    explicit DownloadsListAutosave(AppDelegate& delegate);
    ~DownloadsListAutosave() override;

    // Something about the list may have changed; item, when known, is the record that did.
    void listMayHaveChanged(const DownloadItem* item = nullptr);
    // Stores now when a record was added, removed, moved or changed state or package since the last store.
    void storeIfChanged();
    // Stores now whatever changed, and has the worker write it.
    void storeNow();
    // The list in its stored form, from the kept forms of the records that did not change.
    QVariantList snapshot();
    // The stored form of one record, kept for the next snapshot.
    QVariantMap storedFormOf(const std::shared_ptr<DownloadItem>& item);
    // Records read from the store, with the forms they were read from: the first store after the launch
    // keeps those instead of building 10 000 dictionaries again.
    void adoptStoredForms(const QList<std::shared_ptr<DownloadItem>>& items, const QList<QVariantMap>& forms);
    // Quitting writes the list itself: nothing is stored after this.
    void stop();

private:
    // What decides whether a record's kept form is still good, besides a notice naming it.
    struct Key
    {
        int state = 0;
        QString package;
        QString savedFile;
        QString address;
    };
    struct Entry
    {
        std::weak_ptr<DownloadItem> item; // a freed record whose address is reused is not taken for it
        Key key;
        QVariant stored; // the record's map in stored form; invalid when it gives none
        bool holds(const std::shared_ptr<DownloadItem>& record) const;
        bool keyMatches(const DownloadItem& record) const;
    };
    static Key keyOf(const DownloadItem& item);
    // The entry of item, built again when it is stale.
    const Entry& entryFor(const std::shared_ptr<DownloadItem>& item);
    // Which records, in which order, in which state and package: what a store must follow at once.
    bool listDiffersFromStored() const;
    bool recordDiffersFromStored(const DownloadItem* item) const;
    void scheduleStore();

    AppDelegate& m_delegate;
    QTimer m_timer;
    QElapsedTimer m_sinceLastStore;
    QHash<const DownloadItem*, Entry> m_entries;
    QSet<const DownloadItem*> m_named; // named by a notice since the last check
    QSet<const DownloadItem*> m_stale; // named by a notice since their form was kept
    bool m_listMayDiffer = false; // a notice without a record: any of them, or the list itself, may have changed
    QList<const DownloadItem*> m_storedOrder;
    bool m_storedOnce = false;
    bool m_stopped = false;
};

} // namespace rw
