/*
 * Tracks which listed download records name which package path, so new package and result names
 * avoid paths another record holds. Each record has one entry, counted by how many places list it,
 * that holds a weak pointer, the cleaned path key and whether that key is only predicted. A
 * multimap from key to record pointers answers who claims a path. packageChanged must be called
 * whenever a record's package path changes. Name searches check the claims first, then the file
 * system, numbering the name until both are free.
 */
#include "model/PackageClaims.h"

#include "model/ApplicationServices.h"
#include "model/DownloadItem.h"
#include "model/DownloadItemState.h"
#include "model/DownloadsList.h"
#include "model/Utility.h"

#include <QDir>
#include <QFileInfo>

namespace rw {

namespace {

// A stream type is a short extension; a long one would push the package name past the file system's limit.
constexpr qsizetype kMaxTypeLength = 16;
const QString kPackageSuffix = QStringLiteral(".rw");

bool somethingAt(const QString& path)
{
    const QFileInfo info(path);
    // A dangling symbolic link does not exist for QFileInfo::exists but still occupies the name.
    return info.exists() || info.isSymLink();
}

} // namespace

QString PackageClaims::keyOf(const QString& path)
{
    if (path.isEmpty())
        return {};
    // Stored paths are absolute; cleaning them costs no file system call.
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QFileInfo(path).absoluteFilePath());
}

void PackageClaims::rebuild(const QList<std::shared_ptr<DownloadItem>>& records)
{
    clear();
    m_entries.reserve(records.size());
    m_claimants.reserve(records.size());
    for (const std::shared_ptr<DownloadItem>& record : records)
        add(record);
}

void PackageClaims::add(const std::shared_ptr<DownloadItem>& record)
{
    // Counts every listed place, null records included.
    ++m_places;
    if (!record)
        return;
    Entry& entry = m_entries[record.get()];
    // A record listed again only raises its count; an address whose earlier record has expired is
    // taken over by the new record and given its key.
    if (entry.places++ > 0 && !entry.record.expired())
        return;
    entry.record = record;
    setClaim(record.get(), entry, keyOf(record->pathToPackageOfDownload), false);
}

void PackageClaims::remove(const DownloadItem* record)
{
    // Clamped at zero, so a removal without a matching add never makes the count negative.
    m_places = std::max<qsizetype>(0, m_places - 1);
    const auto it = m_entries.find(record);
    // The entry and its claim stay until the last place listing the record is removed.
    if (it == m_entries.end() || --it->places > 0)
        return;
    if (!it->key.isEmpty())
        m_claimants.remove(it->key, record);
    m_entries.erase(it);
}

void PackageClaims::clear()
{
    m_entries.clear();
    m_claimants.clear();
    m_places = 0;
}

void PackageClaims::packageChanged(const DownloadItem& record)
{
    const auto it = m_entries.find(&record);
    if (it == m_entries.end())
        return;
    // A prediction goes too: the record made its package, or was reset and is predicted afresh.
    setClaim(&record, *it, keyOf(record.pathToPackageOfDownload), false);
}

void PackageClaims::setClaim(const DownloadItem* record, Entry& entry, const QString& key, bool expected)
{
    if (entry.key != key) {
        if (!entry.key.isEmpty())
            m_claimants.remove(entry.key, record);
        if (!key.isEmpty())
            m_claimants.insert(key, record);
        entry.key = key;
    }
    // A prediction with an empty key is never kept as expected.
    entry.expected = expected && !key.isEmpty();
}

QList<std::shared_ptr<DownloadItem>> PackageClaims::records() const
{
    QList<std::shared_ptr<DownloadItem>> list;
    list.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        if (std::shared_ptr<DownloadItem> record = entry.record.lock())
            list.append(std::move(record));
    return list;
}

bool PackageClaims::canOwnPackage(const DownloadItem& record)
{
    const int state = record.currentState.load();
    // Only records past queuing and not yet completed can own a package; ownedByAnother ignores
    // all the others.
    return state != DownloadItemStateNotStarted && state != DownloadItemStateQueued
        && state != DownloadItemStateCompleted;
}

template <class Visit>
bool PackageClaims::anyOtherClaim(const QString& key, const DownloadItem& asker, Visit visit) const
{
    if (key.isEmpty())
        return false;
    // QMultiHash keeps equal keys together, so walking from constFind until the key changes visits
    // every claimant of this path.
    for (auto it = m_claimants.constFind(key); it != m_claimants.cend() && it.key() == key; ++it) {
        if (it.value() == &asker)
            continue;
        const auto entry = m_entries.constFind(it.value());
        if (entry == m_entries.cend())
            continue;
        const std::shared_ptr<DownloadItem> record = entry->record.lock();
        // Expired records are passed over, so a destroyed record blocks no path.
        if (record && visit(*record, *entry))
            return true;
    }
    return false;
}

bool PackageClaims::ownedByAnother(const QString& path, const DownloadItem& asker) const
{
    // Only a real claim by a record that can own a package counts; predictions and idle or
    // finished records are ignored.
    return anyOtherClaim(keyOf(path), asker,
        [](const DownloadItem& record, const Entry& entry) { return !entry.expected && canOwnPackage(record); });
}

bool PackageClaims::claimedByAnother(const QString& path, const DownloadItem& asker) const
{
    return anyOtherClaim(keyOf(path), asker, [](const DownloadItem&, const Entry&) { return true; });
}

QList<std::shared_ptr<DownloadItem>> PackageClaims::recordsNaming(const QString& path) const
{
    QList<std::shared_ptr<DownloadItem>> found;
    const QString key = keyOf(path);
    for (auto it = m_claimants.constFind(key); !key.isEmpty() && it != m_claimants.cend() && it.key() == key; ++it) {
        const auto entry = m_entries.constFind(it.value());
        if (entry == m_entries.cend() || entry->expected)
            continue;
        if (std::shared_ptr<DownloadItem> record = entry->record.lock())
            found.append(std::move(record));
    }
    return found;
}

QString PackageClaims::newPackagePath(const DownloadItem& record, const QString& folder) const
{
    if (folder.isEmpty())
        return {};
    QString base = Utility::checkNameAndCutLengthIfNeed(record.getResourceTitle());
    if (base.isEmpty())
        base = QStringLiteral("unknown");
    const QString type = Utility::checkNameAndCutLengthIfNeed(record.resourceType).left(kMaxTypeLength);
    const QDir dir(folder);
    // For title "Clip" and type "mp4" the candidates are "Clip.mp4.rw", "Clip1.mp4.rw",
    // "Clip2.mp4.rw" and so on, until one is unclaimed and neither it nor its name without ".rw"
    // exists on disk.
    for (quint64 n = 0;; ++n) {
        const QString name = (n == 0 ? base : base + QString::number(n)) + (type.isEmpty() ? QString() : '.' + type);
        const QString file = dir.filePath(name);
        const QString package = file + kPackageSuffix;
        // The claims first: they cost no file system call.
        if (!claimedByAnother(package, record) && !somethingAt(file) && !somethingAt(package))
            return package;
    }
}

QString PackageClaims::freePackagePath(const DownloadItem& record, const QString& path) const
{
    if (path.isEmpty())
        return path;
    // For a path ending in ".rw", the result file beside it must be free too; otherwise a fresh
    // name is searched in the path's folder.
    const QString result = path.endsWith(kPackageSuffix) ? path.chopped(kPackageSuffix.size()) : QString();
    if (!claimedByAnother(path, record) && !somethingAt(path) && (result.isEmpty() || !somethingAt(result)))
        return path;
    return newPackagePath(record, QFileInfo(QDir::cleanPath(path)).path());
}

QString PackageClaims::resultPath(const DownloadItem& record, const QString& folder, const QString& fileName) const
{
    const QDir dir(folder);
    const auto free = [&](const QString& file) {
        const QString package = file + kPackageSuffix;
        const bool othersPackage = somethingAt(package) && keyOf(package) != keyOf(record.pathToPackageOfDownload);
        return !somethingAt(file) && !othersPackage && !claimedByAnother(package, record);
    };
    const QString extension = QFileInfo(fileName).suffix();
    const QString base = extension.isEmpty() ? fileName : fileName.chopped(extension.size() + 1);
    const QString dotExtension = extension.isEmpty() ? QString() : '.' + extension;
    QString candidate = dir.filePath(fileName);
    // The name as given is tried first, then "clip1.mp4", "clip2.mp4" and so on; a package on disk
    // blocks a name only when it is not this record's own.
    for (quint64 n = 1; !free(candidate); ++n)
        candidate = dir.filePath(base + QString::number(n) + dotExtension);
    return candidate;
}

QString PackageClaims::expectedPackagePath(const DownloadItem& record)
{
    if (!record.pathToPackageOfDownload.isEmpty())
        return record.pathToPackageOfDownload;
    const QString folder = record.getPathToFolderOfDownloads();
    if (folder.isEmpty())
        return {};
    const auto entry = m_entries.find(&record);
    // A prediction is reused only while it lies in the record's current folder; a changed folder
    // gets a new prediction.
    if (entry != m_entries.end() && entry->expected && QFileInfo(entry->key).path() == keyOf(folder))
        return entry->key;
    const QString path = newPackagePath(record, folder);
    if (entry != m_entries.end())
        setClaim(&record, *entry, keyOf(path), true);
    return path;
}

PackageClaims& PackageClaims::of(const DownloadItem& record)
{
    // A listed record uses its list's claims; otherwise the application's downloads list is used.
    if (record.m_list)
        return record.m_list->claims();
    if (ApplicationServices* services = ApplicationServices::instance())
        return services->downloads().claims();
    // Nothing is listed: nothing claims a path, and nothing is remembered here (no record is in it).
    static PackageClaims none;
    return none;
}

} // namespace rw
