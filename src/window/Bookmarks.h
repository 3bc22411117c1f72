#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace rw {

class DownloadRootItem;

// The user's bookmarks: maps with "title" and "url", newest first. The list itself belongs to the
// application (it is read at launch and written at quit); this class points at it, changes it and writes each
// change to the store ("BookmarksList"; an empty list removes the key), so a crash loses no bookmark. Without
// an application list it keeps its own. No widgets. Main thread.
class Bookmarks
{
public:
    static inline const QString kTitleKey = QStringLiteral("title");
    static inline const QString kUrlKey = QStringLiteral("url");

    void useList(QVariantList* list) { m_list = list ? list : &m_own; }
    const QVariantList& list() const { return *m_list; }
    qsizetype count() const { return m_list->size(); }
    bool isEmpty() const { return m_list->isEmpty(); }
    QVariantMap entryAt(qsizetype row) const;

    // The bookmark button was switched on or off for the page on screen, named by its address. On: the page's
    // record gives the title of a new first entry, kept under the address encoded (a page already listed, or one
    // without a record or a title yet, gives none). Off: the entry of the same page goes. Returns whether the list
    // changed.
    bool toggle(bool on, const QString& address, const std::shared_ptr<DownloadRootItem>& page);
    // Whether an entry names the same page (the button then shows as filled).
    bool contains(const QString& url) const;

    bool removeAt(qsizetype row);
    void clear();

    // The three standard sites of the start view by their button tags 1010, 1020, 1030: the address under
    // "Youtube", "Vimeo" or "Dailymotion" of the registered "BookmarksStandard"; "" for any other tag.
    static QString standardSiteAddress(int tag);
    static constexpr int kFirstSiteTag = 1010;
    static constexpr int kSecondSiteTag = 1020;
    static constexpr int kThirdSiteTag = 1030;

private:
    void store() const;

    QVariantList m_own;
    QVariantList* m_list = &m_own;
};

} // namespace rw
