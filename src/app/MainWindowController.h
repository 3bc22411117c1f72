#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include "engine/DownloadEngine.h"
#include "extraction/LinkSearch.h"

class QWidget;
class QStackedWidget;
class QToolButton;

namespace rw {

// The main window. It owns the link search and the download engine and wires them together: the link
// search starts downloads through the engine, the engine asks the link search for fresh addresses of
// expired links, and both show their results in the window's views.
class MainWindowController : public QObject
{
public:
    explicit MainWindowController(QObject* parent = nullptr);
    ~MainWindowController() override;

    LinkSearch& linkSearch() { return *m_linkSearch; }
    DownloadEngine& engine() { return *m_engine; }

    // ---------------------------------------------------------------- window state
    QString prevEnteredUrl;
    bool isAppBookmark = false;
    bool isUserBookmark = false;
    bool isBrowserBookmark = false;
    QVariantList currentHistoryList; // HistoryEntry maps
    bool clearForwardList = false;

    // Widgets, owned by the window (null in headless runs).
    QWidget* window = nullptr;
    QStackedWidget* stackView = nullptr;
    QToolButton* btnToggleDownloadsList = nullptr;

private:
    std::unique_ptr<DownloadEngine> m_engine;
    std::unique_ptr<LinkSearch> m_linkSearch;
};

} // namespace rw
