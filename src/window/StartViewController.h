#pragma once

#include "controls/RWBasicTableView.h"
#include "window/ContentView.h"

#include <QIcon>
#include <QPointer>
#include <QToolButton>

class QLabel;
class QMenu;
class QStandardItemModel;

namespace rw {

class Bookmarks;

// The bookmark table of the start view: a list of titles without grid or header. isRightClick is set while a
// row's context menu is asked for, so that row shows as the menu's subject rather than as selected.
class BookmarksTableView : public RWBasicTableView
{
    Q_OBJECT

public:
    explicit BookmarksTableView(QWidget* parent = nullptr);
    bool isRightClick = false;

    // A row's menu has closed: the row keeps its selection only while the pointer still rests on it.
    void contextMenuClosed();

signals:
    void returnPressed(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The pointer left a row: no row stays selected, unless a row's menu is open.
    void pointerLeftRow();
    // Neither selected nor current: no row is marked.
    void forgetRow();

    int m_rowUnderPointer = -1;
};

// A standard site button: its site's image, and a darker one while it is held down.
class QuickEntryButton : public QToolButton
{
public:
    QuickEntryButton(const QIcon& image, const QIcon& pressedImage, QWidget* parent = nullptr);
    const QIcon& pressedImage() const { return m_pressedImage; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_image;
    QIcon m_pressedImage;
};

// The content of the window once the welcome was seen, on Home and when the history returns to its start:
// the three standard site buttons and, below a heading, the user's bookmarks. It shows and forwards; the
// window opens what is asked for.
class StartViewController : public ContentView
{
    Q_OBJECT

public:
    explicit StartViewController(Bookmarks& bookmarks, QWidget* parent = nullptr);
    int viewType() const override;

    QToolButton* btnFirstBookmark = nullptr;
    QToolButton* btnSecondBookmark = nullptr;
    QToolButton* btnThirdBookmark = nullptr;
    QWidget* viewBookmarks = nullptr;
    QLabel* lblBookmarks = nullptr;
    BookmarksTableView* tableOfBookmarks = nullptr;

    // Rebuilds the table from the list; the area shows when there is a bookmark.
    void reloadData();

    // The row's context menu (none below the last row); owned by the view.
    QMenu* contextualMenuForTableView(int row);
    void contextMenuOpenBookmarkInBrowser(int row);
    void contextMenuCopyAddressOfBookmark(int row);
    void contextMenuRemoveBookmarkFromList(int row);
    // Asks first; on Yes the list is emptied, its key removed and the area hidden.
    void contextMenuClearBookmarksList();

signals:
    // A standard site button: its tag (1010, 1020, 1030).
    void buttonQuickEntryWasClicked(int tag);
    // A bookmark to open, by its address.
    void bookmarkOpenRequested(const QString& url);

private:
    void customizeAppearance();
    QToolButton* quickEntryButton(const QString& image, const QString& title, int tag);

    Bookmarks& m_bookmarks;
    QStandardItemModel* m_model = nullptr;
    QPointer<QMenu> m_menu;
};

} // namespace rw
