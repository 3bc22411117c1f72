#pragma once

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QString>

#include <memory>

namespace rw {

class DownloadItem;

// Which record of a downloads list claims which package path: the one place every package rule asks (numbering a
// new package, ownership, adoption of an older list's package, the package a waiting record expects).
//
// A claim is of one of two kinds, decided by the record's state when the question is asked. A record that can own a
// package (it has a transfer or data on disk: it neither waits to start nor is finished, so not states 0, 2 and 9)
// claims the path it names as its package. Any other record only expects a path (a queued record's prediction) or
// once had one (a finished record of an older list keeps the path of its removed package). Only the first kind
// blocks another record's ownership or adoption; a new package is numbered past claims of both kinds.
//
// Built in one pass over a list and kept current as records are listed and unlisted and change their package (a
// launch makes one, a reset or a finished download forgets it): every question costs the few claims on one path,
// never a walk over the list. Main thread; an index a worker builds for a list it reads is that worker's alone.
class PackageClaims
{
public:
    PackageClaims() = default;
    PackageClaims(const PackageClaims&) = delete;
    PackageClaims& operator=(const PackageClaims&) = delete;

    // The claims of these records, in one pass.
    void rebuild(const QList<std::shared_ptr<DownloadItem>>& records);
    // A place of the list is taken by record (which may be null), or given up by it.
    void add(const std::shared_ptr<DownloadItem>& record);
    void remove(const DownloadItem* record);
    void clear();
    // The record's package path changed.
    void packageChanged(const DownloadItem& record);

    bool contains(const DownloadItem* record) const { return m_entries.contains(record); }
    // The places of its list the index accounts for, empty ones included.
    qsizetype places() const { return m_places; }
    QList<std::shared_ptr<DownloadItem>> records() const;

    // A record that can own a package: one with a transfer or data on disk.
    static bool canOwnPackage(const DownloadItem& record);

    // Whether a record other than asker that can own a package names path as its package.
    bool ownedByAnother(const QString& path, const DownloadItem& asker) const;
    // Whether a record other than asker claims path in any way: its package, the one it expects or the one it had.
    bool claimedByAnother(const QString& path, const DownloadItem& asker) const;
    // The records that name path as their package, whatever their state.
    QList<std::shared_ptr<DownloadItem>> recordsNaming(const QString& path) const;

    // The package a launch of record into folder makes: "<title>.<type>.rw", numbered ("<title>1.<type>.rw", ...) so
    // that neither it nor a finished "<title>.<type>" of the same name is on disk and no other record claims it. ""
    // without a folder.
    QString newPackagePath(const DownloadItem& record, const QString& folder) const;
    // path (a "*.rw" package path) when neither it nor its finished "<title>.<type>" is on disk and no other record
    // claims it, else the title's first free package beside it (numbering the taken name itself would glue a number
    // to the one it has: "Clip1" becoming "Clip11").
    QString freePackagePath(const DownloadItem& record, const QString& path) const;
    // Where record's finished file, named fileName in its package, goes in folder: the first of "name.ext",
    // "name1.ext", "name2.ext", ... that neither a file nor another record's package takes: a package
    // "Clip1.mp4.rw" keeps "Clip1.mp4" for the download in it, which would otherwise end as "Clip11.mp4".
    QString resultPath(const DownloadItem& record, const QString& folder, const QString& fileName) const;
    // The package a record without one expects in its folder: the one predicted for it before, else a new one,
    // kept as its claim while it stays listed, so that the stored list and the launch name the same folder and two
    // waiting copies of one title expect two packages. "" without a folder.
    QString expectedPackagePath(const DownloadItem& record);

    // The index that answers for record: its list's, for a record not listed the program's downloads list's, and an
    // empty one when there is neither.
    static PackageClaims& of(const DownloadItem& record);

private:
    struct Entry
    {
        std::weak_ptr<DownloadItem> record;
        int places = 0; // how often the record is listed
        QString key; // the path it claims, "" for none
        bool expected = false; // the claim is a prediction the index made, not a path the record names
    };
    static QString keyOf(const QString& path);
    void setClaim(const DownloadItem* record, Entry& entry, const QString& key, bool expected);
    // The other records claiming key; visit returns true to stop.
    template <class Visit> bool anyOtherClaim(const QString& key, const DownloadItem& asker, Visit visit) const;

    QHash<const DownloadItem*, Entry> m_entries;
    QMultiHash<QString, const DownloadItem*> m_claimants;
    qsizetype m_places = 0;
};

} // namespace rw
