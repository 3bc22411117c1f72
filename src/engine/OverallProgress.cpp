/*
 * update takes away a record's remembered share, takes the share again and adds it back. Entries
 * are keyed by the record's address and hold a weak pointer, so a reused address is told apart.
 * recount rebuilds every entry from a list. The sums are held in 128-bit integers and are clamped
 * to the qint64 range only when read.
 */
#include "engine/OverallProgress.h"

#include "model/DownloadItem.h"
#include "model/DownloadItemState.h"

#include <algorithm>
#include <limits>

namespace rw {

namespace {

// For example, a sum of -5 reads as 0, and a sum above the qint64 maximum reads as that maximum.
qint64 clampedByteCount(__int128 sum)
{
    return qint64(std::clamp<__int128>(sum, 0, std::numeric_limits<qint64>::max()));
}

// An undetermined total (-1) neither lowers the sum of the others nor counts.
qint64 knownWholeBytes(const DownloadItem& item)
{
    qint64 total = addByteCount(0, item.totalExpectedBytes.load());
    if (item.youtubeDashVideo())
        total = addByteCount(total, item.totalExpectedBytesOfSound.load());
    return total;
}

bool takesPart(const DownloadItem& item)
{
    return item.currentDownloadSession.load() || item.currentState.load() == DownloadItemStateDownloading;
}

} // namespace

OverallProgress::Share OverallProgress::shareOf(const DownloadItem& item)
{
    Share share;
    const int state = item.currentState.load();
    if (item.currentDownloadSession.load()) {
        share.expected = knownWholeBytes(item);
        // A finished DASH record is done with its sound too, which the expected side counts.
        if (state == DownloadItemStateCompleted || state == DownloadItemStateConvertingVideo
            || state == DownloadItemStateConvertingAudio)
            share.done = share.expected;
    }
    if (state == DownloadItemStateDownloading)
        share.done = addByteCount(share.done, item.receivedByteForItemCurrently());
    return share;
}

void OverallProgress::add(const Share& share, int sign)
{
    // sign is +1 to add a share and -1 to take it back. The multiplication is done in 128 bits, so
    // the sum stays exact.
    m_expected += __int128(sign) * share.expected;
    m_done += __int128(sign) * share.done;
}

void OverallProgress::update(const std::shared_ptr<DownloadItem>& item)
{
    const DownloadItem* const record = item.get();
    if (!record)
        return;
    const bool takes = takesPart(*record);
    const Share share = takes ? shareOf(*record) : Share {};
    const auto it = m_entries.find(record);
    if (it != m_entries.end()) {
        // For example, a record whose share goes from {100, 40} to {100, 60} has 40 taken off done
        // and 60 added, so done moves by 20.
        add(it->share, -1);
        // A record freed meanwhile whose address came back is a new one: the old share simply goes.
        if (takes && it->item.lock() == item) {
            it->share = share;
            add(share, +1);
            return;
        }
        m_entries.erase(it);
    }
    if (!takes)
        return;
    add(share, +1);
    m_entries.insert(record, Entry { item, share });
}

void OverallProgress::recount(const QList<std::shared_ptr<DownloadItem>>& list)
{
    clear();
    for (const auto& item : list) {
        // The contains check skips a record listed twice, so its share is added only once.
        if (item && !m_entries.contains(item.get()))
            update(item);
    }
}

void OverallProgress::clear()
{
    m_entries.clear();
    m_expected = 0;
    m_done = 0;
}

qint64 OverallProgress::expected() const
{
    return clampedByteCount(m_expected);
}

qint64 OverallProgress::done() const
{
    return clampedByteCount(m_done);
}

} // namespace rw
