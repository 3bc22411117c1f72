/*
 * Keeps the window's visits as entries in one newest-first list, and moves their ids between a
 * back list and a forward list, so an entry's data lives in the history while either list can
 * point at it. Recording prepends an entry to both the history and the back list, adds a
 * start-page entry below the very first record, and notes the page in the recently visited list,
 * which is written and announced through the two optional callbacks. Back, forward and menu
 * choices only move ids; the window then reads topOfBackList, or takes it with takeTopOfBackList,
 * and records the page afresh once it is shown. An id whose entry is gone is skipped when the
 * lists are read, and it makes a move fail.
 */
#include "window/NavigationHistory.h"

#include "extraction/LinkSearchPorts.h"
#include "model/PageIdentity.h"

namespace rw {

namespace {

// Keys of the stored form of an entry; the recently visited list is searched by kUrlKey.
const QString kUrlKey = QStringLiteral("url");
const QString kTitleKey = QStringLiteral("title");
const QString kViewTypeKey = QStringLiteral("viewType");
const QString kSchemeSeparator = QStringLiteral("://");

} // namespace

// The id is left out, so a stored entry carries no link to the visit it came from.
QVariantMap HistoryEntry::toMap() const
{
    return { { kUrlKey, url }, { kTitleKey, title }, { kViewTypeKey, viewType } };
}

NavigationHistory::NavigationHistory() = default;

QString NavigationHistory::addressWithoutScheme(const QString& url)
{
    const qsizetype first = url.indexOf(kSchemeSeparator);
    if (first < 0)
        return url;
    const qsizetype start = first + kSchemeSeparator.size();
    const qsizetype next = url.indexOf(kSchemeSeparator, start);
    return next < 0 ? url.mid(start) : url.mid(start, next - start);
}

qsizetype NavigationHistory::indexOfId(quint64 id) const
{
    // Linear search over the whole history; -1 when the entry has been removed while its id still
    // sits in a list.
    for (qsizetype i = 0; i < m_history.size(); ++i) {
        if (m_history.at(i).id == id)
            return i;
    }
    return -1;
}

HistoryEntry NavigationHistory::makeEntry(const QString& url, const QString& title, int viewType)
{
    // Ids come from one counter that clearing never resets, so no two entries of this history
    // share an id.
    return HistoryEntry { m_nextId++, url, title, viewType };
}

QList<HistoryEntry> NavigationHistory::backList() const
{
    QList<HistoryEntry> entries;
    // Ids with no entry are skipped, so the result can be shorter than backCount(); forwardList
    // does the same for forwardCount().
    for (quint64 id : m_back) {
        const qsizetype index = indexOfId(id);
        if (index >= 0)
            entries.append(m_history.at(index));
    }
    return entries;
}

QList<HistoryEntry> NavigationHistory::forwardList() const
{
    QList<HistoryEntry> entries;
    for (quint64 id : m_forward) {
        const qsizetype index = indexOfId(id);
        if (index >= 0)
            entries.append(m_history.at(index));
    }
    return entries;
}

// ---------------------------------------------------------------- recording

bool NavigationHistory::addToHistoryUrl(const QString& url, const QString& givenTitle, int viewType)
{
    if (url.isEmpty())
        return false;
    const QString title = givenTitle.isEmpty() || givenTitle == QLatin1String("/") ? url : givenTitle;

    // Both lists empty means nothing was recorded yet or everything was cleared; the start entry
    // then goes below the first page, and it is never noted as recently visited.
    if (m_history.isEmpty() && m_back.isEmpty()) {
        // Going back from the first page returns to the start view.
        const HistoryEntry start = makeEntry(QString(), kStartPageTitle, ViewTypeStart);
        m_history.prepend(start);
        m_back.prepend(start.id);
    }

    // The web view reports one page several times (its title, then its resources), over http or https.
    if (viewType == ViewTypeAdvanced && !m_history.isEmpty()) {
        const HistoryEntry& newest = m_history.first();
        if (newest.viewType == ViewTypeAdvanced
            && isSamePage(QStringLiteral("http://") + addressWithoutScheme(newest.url),
                QStringLiteral("http://") + addressWithoutScheme(url)))
            return false;
    }

    const HistoryEntry entry = makeEntry(url, title, viewType);
    m_history.prepend(entry);
    m_back.prepend(entry.id);

    // The back list keeps M pages; an entry that leaves it leaves the history too, so nothing is kept that no
    // menu can reach.
    while (m_history.size() >= m_limit && m_back.size() > m_limit) {
        const quint64 dropped = m_back.takeAt(m_limit);
        const qsizetype index = indexOfId(dropped);
        if (index >= 0)
            m_history.removeAt(index);
    }

    // Reached only when an entry was added, so a refused duplicate or an empty address leaves the
    // recent list as it was.
    noteRecentlyVisited(entry);
    return true;
}

void NavigationHistory::noteRecentlyVisited(const HistoryEntry& entry)
{
    QVariantList& recent = *m_recent;
    for (qsizetype i = 0; i < recent.size(); ++i) {
        if (isSamePage(recent.at(i).toMap().value(kUrlKey).toString(), entry.url)) {
            // A page listed already moves to the front with the title it was listed under.
            recent.move(i, 0);
            writeRecentlyVisited();
            return;
        }
    }
    // Trims to M−1 entries before prepending, so the list holds at most M; with a limit of 1 it is
    // emptied first.
    while (!recent.isEmpty() && recent.size() >= m_limit)
        recent.removeLast();
    recent.prepend(entry.toMap());
    writeRecentlyVisited();
}

void NavigationHistory::writeRecentlyVisited()
{
    // Each callback runs only when it is set, and storing runs before the announcement.
    if (storeRecentlyVisited)
        storeRecentlyVisited(*m_recent);
    if (recentlyVisitedChanged)
        recentlyVisitedChanged();
}

void NavigationHistory::updatingHistoryWithUrl(const QString& url, const QString& title, int viewTypeOnScreen)
{
    // A different newest page, or none at all, is recorded as a new visit, which addToHistoryUrl
    // may still refuse as a duplicate or for an empty address.
    if (m_history.isEmpty() || !isSamePage(m_history.first().url, url)) {
        addToHistoryUrl(url, title, viewTypeOnScreen);
        return;
    }
    // Same page: only a usable title changes anything, and the entry keeps its id and its place in
    // both lists.
    if (title.isEmpty() || title == QLatin1String("/"))
        return;
    m_history.first().title = title;

    // The newest recently visited entry is renamed only when it is this very page.
    QVariantList& recent = *m_recent;
    if (!recent.isEmpty()) {
        QVariantMap newest = recent.first().toMap();
        if (isSamePage(newest.value(kUrlKey).toString(), url)) {
            newest.insert(kTitleKey, title);
            recent.first() = newest;
            writeRecentlyVisited();
        }
    }
}

// ---------------------------------------------------------------- moving between the lists

bool NavigationHistory::relocateItemFromBackwardToForwardList()
{
    // A stale id at the front is not dropped: it stays where it is and the call fails without
    // changing anything.
    if (m_back.isEmpty() || indexOfId(m_back.first()) < 0)
        return false;
    m_forward.prepend(m_back.takeFirst());
    return true;
}

bool NavigationHistory::relocateItemFromForwardToBackwardList()
{
    if (m_forward.isEmpty() || indexOfId(m_forward.first()) < 0)
        return false;
    m_back.prepend(m_forward.takeFirst());
    return true;
}

bool NavigationHistory::chooseBackItem(int index)
{
    // Index 0 is the page on screen. Example: back [C, B, A, S] with index 2 moves C, then B,
    // leaving back [A, S] and forward [B, C, …]. A failed move returns false with the earlier
    // moves kept.
    if (index <= 0 || index >= m_back.size())
        return false;
    for (int i = 0; i < index; ++i) {
        if (!relocateItemFromBackwardToForwardList())
            return false;
    }
    return true;
}

bool NavigationHistory::chooseForwardItem(int index)
{
    // Unlike the back menu, index 0 is allowed, and index + 1 entries move. Example: forward [D,
    // E] with index 1 moves D, then E, so the back list starts E, D.
    if (index < 0 || index >= m_forward.size())
        return false;
    for (int i = 0; i <= index; ++i) {
        if (!relocateItemFromForwardToBackwardList())
            return false;
    }
    return true;
}

void NavigationHistory::moveAllButOldestToForward()
{
    // Stops at one back entry, the start entry when recording added it, or earlier at a stale id.
    while (m_back.size() >= 2) {
        if (!relocateItemFromBackwardToForwardList())
            return;
    }
}

std::optional<HistoryEntry> NavigationHistory::topOfBackList() const
{
    if (m_back.isEmpty())
        return std::nullopt;
    const qsizetype index = indexOfId(m_back.first());
    if (index < 0)
        return std::nullopt;
    return m_history.at(index);
}

std::optional<HistoryEntry> NavigationHistory::takeTopOfBackList()
{
    std::optional<HistoryEntry> entry = topOfBackList();
    if (!entry)
        return std::nullopt;
    // The start entry stays: it is the bottom of the back list whatever happens above it.
    if (entry->viewType == ViewTypeAdvanced || entry->viewType == ViewTypeOneVideo) {
        m_back.removeFirst();
        m_history.removeAt(indexOfId(entry->id));
    }
    return entry;
}

void NavigationHistory::clearMenuForwardList()
{
    // No other list can reach forward entries, so they leave the history as well.
    for (quint64 id : std::as_const(m_forward)) {
        const qsizetype index = indexOfId(id);
        if (index >= 0)
            m_history.removeAt(index);
    }
    m_forward.clear();
}

void NavigationHistory::clearCurrentHistoryListHistory()
{
    // The recently visited list and the id counter are kept; the next record adds a new start
    // entry.
    m_history.clear();
    m_back.clear();
    m_forward.clear();
}

bool NavigationHistory::canGoBack(int viewTypeOnScreen) const
{
    // Any other view on screen disables going back, whatever the lists hold.
    if (viewTypeOnScreen != ViewTypeOneVideo && viewTypeOnScreen != ViewTypeAdvanced)
        return false;
    // Item 0 is the page on screen: there is somewhere to go only below it.
    return m_back.size() > 1;
}

} // namespace rw
