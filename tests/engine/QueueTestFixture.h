#pragma once

// A headless engine as the queue and launch tests use it: the real application delegate on a temporary
// preferences store, an engine and a link search without a window, scripted alerts and a notice recorder.

#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/UserNotifier.h"
#include "engine/DownloadEngine.h"
#include "engine/EngineObservers.h"
#include "extraction/LinkSearch.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/RWUserDefaults.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/FakeAlerts.h"
#include "support/PrintQString.h"
#include "support/RecordingNotifier.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <ostream>

namespace rw::test {

// The bytes of a file; empty when it cannot be read.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lets what is already queued on the main thread run.
inline void drainMainQueue()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class EngineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        downloadsFolder = dir.filePath(QStringLiteral("Downloads"));
        ASSERT_TRUE(QDir().mkpath(downloadsFolder));
        setPreferences({});
        Alerts::install(alerts);
        delegate.setUserNotifier(notifier);
        linkSearch.engine = &controller;
        controller.linkRefresher = &linkSearch;
        registerDownloadQueueObservers(controller);

        page = DownloadRootItem::create();
        page->pageTitle = QStringLiteral("Page");
        page->pageUrl = QStringLiteral("https://pages.example.org/page");
        page->loadingFolderPath = QDir(downloadsFolder).filePath(QStringLiteral("Page"));
        ASSERT_TRUE(QDir().mkpath(page->loadingFolderPath));
    }

    void TearDown() override
    {
        for (const auto& item : delegate.downloadsList)
            if (item)
                item->cancelingAnyConnections();
        unregisterDownloadQueueObservers(controller);
        drainMainQueue();
        Alerts::install(nullptr);
        RWUserDefaults::useStore(nullptr);
    }

    // The preferences dictionary with the downloads folder and the given extra keys.
    void setPreferences(QVariantMap preferences)
    {
        preferences.insert(RWUserDefaults::kPathToDownloadsFolderKey, downloadsFolder);
        RWUserDefaults::setCurrentUserPreferences(preferences);
    }

    // A record of the page; rtmp records are only marked downloading by a launch, which keeps the queue
    // tests free of transfers.
    DownloadItemPtr item(const QString& title, int state = DownloadItemStateNotStarted, bool rtmp = true)
    {
        DownloadItemPtr record = DownloadItem::create();
        record->parent = page;
        record->resourceTitle = title + QStringLiteral(".mp4");
        record->resourceType = QStringLiteral("mp4");
        record->mimeType = QStringLiteral("video/mp4");
        record->resourceUrl = QStringLiteral("http://media.example.org/%1.mp4").arg(title);
        record->currentState = state;
        if (rtmp)
            record->rtmpInfo.insert(QStringLiteral("app"), QStringLiteral("live"));
        page->allResources.append(record);
        return record;
    }

    // The listed record titled title (".mp4" added); null when none is.
    DownloadItemPtr listed(const QString& title) const
    {
        for (const DownloadItemPtr& record : delegate.downloadsList)
            if (record && record->resourceTitle == title + QStringLiteral(".mp4"))
                return record;
        return nullptr;
    }

    QStringList titles() const
    {
        QStringList list;
        for (const auto& record : delegate.downloadsList)
            list << (record ? record->resourceTitle : QStringLiteral("<null>"));
        return list;
    }

    QTemporaryDir dir;
    QString downloadsFolder;
    std::unique_ptr<UserDefaults> store;
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    AppDelegate delegate;
    DownloadEngine controller;
    LinkSearch linkSearch; // refreshes expired first-site addresses for the engine
    DownloadRootItemPtr page;
};

} // namespace rw::test
