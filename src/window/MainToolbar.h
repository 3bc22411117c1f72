#pragma once

#include <QToolBar>

class QAction;
class QLineEdit;
class QMenu;
class QProgressBar;
class QTimer;
class QToolButton;

namespace rw {

// The thin page-loading bar along the bottom edge of the address field.
class PageLoadingBar : public QWidget
{
    Q_OBJECT

public:
    explicit PageLoadingBar(QWidget* parent = nullptr);
    static constexpr int kHeight = 2;
    // The filled share, 0..100.
    void setPercent(double percent);
    double percent() const { return m_percent; }
    QColor fillColor() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_percent = 0.0;
    QColor m_fill;
};

// The window's toolbar: navigation (back and forward with their history menus, home), the address bar
// (favicon or spinner, the address field, the bookmark button, the page-loading bar) and the load bar (the
// downloads button and the overall progress of the running downloads). It only shows and forwards; the
// main window controller decides.
class MainToolbar : public QToolBar
{
    Q_OBJECT

public:
    explicit MainToolbar(QWidget* parent = nullptr);

    QToolButton* btnBackward = nullptr;
    QToolButton* btnForward = nullptr;
    QToolButton* btnHome = nullptr;
    QMenu* menuBackwardList = nullptr;
    QMenu* menuForwardList = nullptr;
    QLineEdit* txtUrl = nullptr;
    QAction* imageFavicons = nullptr; // the favicon, or the search icon, at the left of the field
    QAction* btnBookmark = nullptr;
    PageLoadingBar* progressViewOfLoading = nullptr;
    QToolButton* btnToggleDownloadsList = nullptr;
    QProgressBar* progressAllDownloads = nullptr;

    // The spinner in place of the favicon while a page loads.
    void setSpinnerVisible(bool visible);
    bool spinnerVisible() const;
    void setFaviconVisible(bool visible);
    bool faviconVisible() const { return m_faviconVisible; }
    // The page's favicon, shown when the spinner is not and no address is being typed; a null icon shows the
    // search icon.
    void setFavicon(const QIcon& icon);
    // While an address is typed the search icon stands in for the page's favicon, which is kept for when the
    // field names the page again.
    void setTypingAddress(bool typing);
    bool typingAddress() const { return m_typingAddress; }
    // The narrowest the toolbar can be with every item on it and the address field at its least width, the
    // overall downloads bar counted even while hidden: any narrower and items go behind the overflow button.
    int widthShowingEveryItem() const;
    // The downloads button's icon with the progress of the running downloads; < 0 shows the plain icon.
    void setDownloadsProgress(double fraction);
    double downloadsProgress() const { return m_downloadsProgress; }

signals:
    // Escape in the address field: the typing is abandoned.
    void addressEditingCancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateLeadingIcon();
    void updateDownloadsIcon();
    QIcon spinnerFrame() const;

    QTimer* m_spinnerTimer = nullptr;
    int m_spinnerStep = 0;
    bool m_faviconVisible = true;
    QIcon m_favicon;
    bool m_typingAddress = false;
    double m_downloadsProgress = -1.0;
    bool m_selectAllOnRelease = false; // the field took the keys with a press not yet released
};

} // namespace rw
