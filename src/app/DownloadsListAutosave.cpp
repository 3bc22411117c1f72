#include "app/DownloadsListAutosave.h"

#include "app/AppDelegate.h"
#include "model/DownloadItem.h"
#include "model/DownloadItemState.h"
#include "model/NotificationNames.h"
#include "model/RWUserDefaults.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace rw {

namespace {

// Most kept texts are the very ones the record holds: the shared data decides without reading it.
bool sameText(const QString& a, const QString& b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

DownloadsListAutosave::DownloadsListAutosave(AppDelegate& delegate)
    : m_delegate(delegate)
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { storeIfChanged(); });
    // Every change of a record's state or of the list posts one of these.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (const QString& name : { Notifications::ChangeDataForDownloadItem, Notifications::ReloadTheTableDownloadsList,
             Notifications::UpdateDataForItemInDownloadList }) {
        center.addObserver(this, name, nullptr, [this, name](const Notification& note) {
            const DownloadItem* item
                = name == Notifications::ReloadTheTableDownloadsList ? nullptr : note.objectAs<DownloadItem>().get();
            listMayHaveChanged(item);
        });
    }
}

DownloadsListAutosave::~DownloadsListAutosave()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void DownloadsListAutosave::listMayHaveChanged(const DownloadItem* item)
{
    if (m_stopped)
        return;
    if (item) {
        m_named.insert(item);
        m_stale.insert(item);
    } else {
        m_listMayDiffer = true;
    }
    scheduleStore();
}

void DownloadsListAutosave::scheduleStore()
{
    if (m_timer.isActive())
        return;
    // After a quiet second the change is stored on the next turn of the event loop (a download that has just
    // started is on disk before it has run long); within the second it waits for the second's end.
    const qint64 since = m_storedOnce ? m_sinceLastStore.elapsed() : kCoalescingMs;
    m_timer.start(int(std::max<qint64>(0, kCoalescingMs - since)));
}

DownloadsListAutosave::Key DownloadsListAutosave::keyOf(const DownloadItem& item)
{
    return { item.currentState.load(), item.pathToPackageOfDownload, item.pathToSavedFile, item.resourceUrl };
}

bool DownloadsListAutosave::recordDiffersFromStored(const DownloadItem* item) const
{
    const auto it = m_entries.constFind(item);
    return it == m_entries.constEnd() || it->item.expired() || !it->keyMatches(*item);
}

bool DownloadsListAutosave::listDiffersFromStored() const
{
    const QList<DownloadItemPtr>& list = m_delegate.downloadsList;
    qsizetype at = 0;
    for (const DownloadItemPtr& item : list) {
        if (!item)
            continue;
        if (at >= m_storedOrder.size() || m_storedOrder.at(at) != item.get() || recordDiffersFromStored(item.get()))
            return true;
        ++at;
    }
    return at != m_storedOrder.size();
}

void DownloadsListAutosave::storeIfChanged()
{
    if (m_stopped)
        return;
    bool differs = !m_storedOnce || (m_listMayDiffer && listDiffersFromStored());
    for (auto it = m_named.cbegin(); !differs && it != m_named.cend(); ++it) {
        // A record named by a notice that was not stored may be one just added to the list, or one that
        // never belonged to it: the list decides.
        if (!m_entries.contains(*it))
            differs = listDiffersFromStored();
        else
            differs = m_storedOrder.contains(*it) && recordDiffersFromStored(*it);
    }
    m_named.clear();
    m_listMayDiffer = false;
    if (differs)
        storeNow();
}

bool DownloadsListAutosave::Entry::holds(const DownloadItemPtr& record) const
{
    // By owner, without taking a reference: no atomic work per record of a long list.
    return !item.owner_before(record) && !record.owner_before(item) && !item.expired();
}

bool DownloadsListAutosave::Entry::keyMatches(const DownloadItem& record) const
{
    return key.state == record.currentState.load() && sameText(key.package, record.pathToPackageOfDownload)
        && sameText(key.savedFile, record.pathToSavedFile) && sameText(key.address, record.resourceUrl);
}

const DownloadsListAutosave::Entry& DownloadsListAutosave::entryFor(const DownloadItemPtr& item)
{
    Entry& entry = m_entries[item.get()];
    // A running record's byte counts move all the time; they are taken afresh whenever the list is stored.
    const bool fresh = entry.holds(item) && entry.keyMatches(*item) && !isActiveDownloadState(entry.key.state)
        && (m_stale.isEmpty() || !m_stale.contains(item.get()));
    if (!fresh) {
        entry.item = item;
        entry.key = keyOf(*item);
        const QVariantMap record = item->dictionaryRepresentation();
        entry.stored = record.isEmpty() ? QVariant() : UserDefaults::storedForm(record);
    }
    return entry;
}

void DownloadsListAutosave::adoptStoredForms(const QList<DownloadItemPtr>& items, const QList<QVariantMap>& forms)
{
    const qsizetype count = std::min(items.size(), forms.size());
    m_entries.reserve(m_entries.size() + count);
    for (qsizetype i = 0; i < count; ++i) {
        if (const DownloadItemPtr& item = items.at(i))
            m_entries.insert(item.get(), Entry { item, keyOf(*item), QVariant(forms.at(i)) });
    }
}

QVariantMap DownloadsListAutosave::storedFormOf(const DownloadItemPtr& item)
{
    return item ? entryFor(item).stored.toMap() : QVariantMap();
}

QVariantList DownloadsListAutosave::snapshot()
{
    const QList<DownloadItemPtr>& list = m_delegate.downloadsList;
    QVariantList records;
    records.reserve(list.size());
    QList<const DownloadItem*> order;
    order.reserve(list.size());
    for (const DownloadItemPtr& item : list) {
        if (!item)
            continue;
        const Entry& entry = entryFor(item);
        order.append(item.get());
        // A record that gives no dictionary is not stored.
        if (entry.stored.isValid())
            records.append(entry.stored);
    }
    m_stale.clear();
    // Forms of records that left the list are let go.
    if (m_entries.size() > order.size()) {
        const QSet<const DownloadItem*> present(order.cbegin(), order.cend());
        m_entries.removeIf([&](const auto& it) { return !present.contains(it.key()); });
    }
    m_storedOrder = std::move(order);
    return records;
}

void DownloadsListAutosave::storeNow()
{
    // While the stored list is still being read, storing would write over it with the records made
    // meanwhile; the reading ends with a reload notice, which stores the whole list.
    if (m_stopped || m_delegate.downloadsListIsLoading())
        return;
    m_timer.stop();
    QVariantList records = snapshot();
    UserDefaults& store = RWUserDefaults::store();
    if (records.isEmpty())
        store.remove(RWUserDefaults::kDownloadsListKey);
    else
        store.setStoredFormValue(RWUserDefaults::kDownloadsListKey, std::move(records));
    // On the store's worker: the text of a long list takes tens of milliseconds to write.
    store.synchronizeInBackground();
    m_named.clear();
    m_listMayDiffer = false;
    m_storedOnce = true;
    m_sinceLastStore.restart();
}

void DownloadsListAutosave::stop()
{
    m_stopped = true;
    m_timer.stop();
}

} // namespace rw
