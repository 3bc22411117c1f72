#include "app/DownloadsListAutosave.h"

#include "app/AppDelegate.h"
#include "model/DownloadItem.h"
#include "model/NotificationNames.h"
#include "model/RWUserDefaults.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace rw {

DownloadsListAutosave::DownloadsListAutosave(AppDelegate& delegate)
    : m_delegate(delegate)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kCoalescingMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { storeIfChanged(); });
    // Every change of a record's state or of the list posts one of these.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (const QString& name : { Notifications::ChangeDataForDownloadItem, Notifications::ReloadTheTableDownloadsList,
             Notifications::UpdateDataForItemInDownloadList })
        center.addObserver(this, name, nullptr, [this](const Notification&) { listMayHaveChanged(); });
}

DownloadsListAutosave::~DownloadsListAutosave()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void DownloadsListAutosave::listMayHaveChanged()
{
    // Not restarted by later changes: a busy list is still stored every second.
    if (!m_timer.isActive())
        m_timer.start();
}

DownloadsListAutosave::Signature DownloadsListAutosave::signature() const
{
    Signature entries;
    entries.reserve(m_delegate.downloadsList.size());
    for (const auto& item : std::as_const(m_delegate.downloadsList)) {
        if (item)
            entries.append({ item.get(), { item->currentState.load(), item->pathToPackageOfDownload } });
    }
    return entries;
}

void DownloadsListAutosave::storeIfChanged()
{
    Signature now = signature();
    if (m_storedOnce && now == m_stored)
        return;
    m_delegate.updateDownloadsListInUserDefaults();
    // On a worker: the text of a long list takes tens of milliseconds to write.
    RWUserDefaults::store().synchronizeInBackground();
    m_stored = std::move(now);
    m_storedOnce = true;
}

} // namespace rw
