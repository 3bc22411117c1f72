/*
 * Creates the download engine and link search, links each to the other and registers the engine's
 * queue observers; the destructor undoes these steps in reverse order.
 */
#include "app/MainWindowController.h"

#include "engine/EngineObservers.h"

namespace rw {

MainWindowController::MainWindowController(QObject* parent)
    : QObject(parent)
    , m_engine(std::make_unique<DownloadEngine>())
    , m_linkSearch(std::make_unique<LinkSearch>())
{
    m_linkSearch->engine = m_engine.get();
    m_engine->linkRefresher = m_linkSearch.get();
    registerDownloadQueueObservers(*m_engine);
}

MainWindowController::~MainWindowController()
{
    unregisterDownloadQueueObservers(*m_engine);
    m_engine->linkRefresher = nullptr;
    m_linkSearch->engine = nullptr;
}

} // namespace rw
