#pragma once

#include <QHash>
#include <QList>

#include <memory>

namespace rw {

class DownloadItem;

// The toolbar's progress of the current download session, kept as running sums: each taking part record's
// share is remembered, so a change of one record moves the sums by the difference of its share, whatever the
// length of the list. A record takes part while it is in the session or downloading.
// Main thread.
class OverallProgress
{
public:
    struct Share
    {
        qint64 expected = 0; // the session's whole size of the record
        qint64 done = 0; // what of it is done
        bool operator==(const Share&) const = default;
    };
    // A record in the session counts its whole known size as expected, and as done once it is finished or
    // converting; a downloading record (in the session or not) counts what it has received as done.
    static Share shareOf(const DownloadItem& item);

    // One record changed: its share is taken again.
    void update(const std::shared_ptr<DownloadItem>& item);
    // Every share again, from the list (records outside it do not count).
    void recount(const QList<std::shared_ptr<DownloadItem>>& list);
    void clear();

    qint64 expected() const;
    qint64 done() const;
    // No record takes part.
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    struct Entry
    {
        std::weak_ptr<DownloadItem> item;
        Share share;
    };
    void add(const Share& share, int sign);

    QHash<const DownloadItem*, Entry> m_entries;
    // Wider than a byte count: shares come and go by subtraction, so the sums never saturate on the way.
    __int128 m_expected = 0;
    __int128 m_done = 0;
};

} // namespace rw
