#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace rw {

// One page of the window's history: its address ("" for the start page), the title shown in the menus and the
// ViewType it was shown in (0 start, 1 single video, 2 advanced). The id tells apart two visits of one page.
struct HistoryEntry
{
    quint64 id = 0;
    QString url;
    QString title;
    int viewType = 0;

    QVariantMap toMap() const; // {"url", "title", "viewType"}, the stored form
    friend bool operator==(const HistoryEntry& a, const HistoryEntry& b)
    {
        return a.url == b.url && a.title == b.title && a.viewType == b.viewType;
    }
};

// The window's browsing history and the application's recently visited pages. The history keeps every entry
// of both menus, newest first; the back list starts with the page on screen and goes to older pages, the
// forward list starts with the next newer page. Moving between pages moves entries between the two lists;
// an entry leaves the history when it is shown again (and is recorded afresh) or when the forward list is
// cleared. The recently visited list is shared with the application (it feeds the History menu and is
// stored under "RecentlyVisitedList"); the history only points at it. No widgets: the window renders the
// two lists in its back and forward buttons. Main thread.
class NavigationHistory
{
public:
    static constexpr int kDefaultLimit = 30;
    static inline const QString kStartPageTitle = QStringLiteral("Start page");

    NavigationHistory();

    // M: the length of the recently visited list and of the back list.
    int limit() const { return m_limit; }
    void setLimit(int limit) { m_limit = limit > 0 ? limit : kDefaultLimit; }

    // The application's list of recently visited pages (maps with "url", "title", "viewType"); without one the
    // history keeps its own. Changes are written through storeRecentlyVisited and announced through
    // recentlyVisitedChanged (the History menu is rebuilt from it).
    void useRecentlyVisitedList(QVariantList* list) { m_recent = list ? list : &m_ownRecent; }
    const QVariantList& recentlyVisitedList() const { return *m_recent; }
    std::function<void(const QVariantList&)> storeRecentlyVisited;
    std::function<void()> recentlyVisitedChanged;

    // ---- recording
    // Records a page; returns whether an entry was added. An empty address records nothing; an absent, empty
    // or "/" title becomes the address; an advanced-mode page equal to the newest advanced-mode entry (scheme
    // and letter case aside) is not recorded twice.
    bool addToHistoryUrl(const QString& url, const QString& title, int viewType);
    // The newest entry's title when it is this page, else records the page in the view on screen.
    void updatingHistoryWithUrl(const QString& url, const QString& title, int viewTypeOnScreen);

    // ---- the two lists
    const QList<HistoryEntry>& currentHistoryList() const { return m_history; }
    QList<HistoryEntry> backList() const; // item 0 is the page on screen
    QList<HistoryEntry> forwardList() const; // item 0 is the next newer page
    int backCount() const { return int(m_back.size()); }
    int forwardCount() const { return int(m_forward.size()); }

    // Moves item 0 of one list to the front of the other; false when nothing moved.
    bool relocateItemFromBackwardToForwardList();
    bool relocateItemFromForwardToBackwardList();
    // A choice in the back menu (index into backList) or the forward menu: moves the entries in between so the
    // chosen page is item 0 of the back list. False when the index is out of range or names the page on screen
    // (item 0).
    bool chooseBackItem(int index);
    bool chooseForwardItem(int index);
    // Home: every back item but the oldest (the start entry) moves to the forward list.
    void moveAllButOldestToForward();

    // The page at the top of the back list, which back and forward show.
    std::optional<HistoryEntry> topOfBackList() const;
    // Takes it out of the history before it is shown again (it is recorded afresh when it is on screen).
    std::optional<HistoryEntry> takeTopOfBackList();

    void clearMenuForwardList();
    void clearCurrentHistoryListHistory();

    // Whether the back and forward buttons can be used with this view on screen.
    bool canGoBack(int viewTypeOnScreen) const;
    bool canGoForward() const { return !m_forward.isEmpty(); }

    // The part of an address that identifies an advanced-mode page: after its first "://", up to any further
    // "://"; an address without "://" stays whole.
    static QString addressWithoutScheme(const QString& url);

private:
    qsizetype indexOfId(quint64 id) const;
    HistoryEntry makeEntry(const QString& url, const QString& title, int viewType);
    void noteRecentlyVisited(const HistoryEntry& entry);
    void writeRecentlyVisited();

    QList<HistoryEntry> m_history; // newest first
    QList<quint64> m_back;
    QList<quint64> m_forward;
    quint64 m_nextId = 1;
    int m_limit = kDefaultLimit;
    QVariantList m_ownRecent;
    QVariantList* m_recent = &m_ownRecent;
};

} // namespace rw
