/*
 * Writes each input as the defaults file in one temporary folder, then reads it through a store
 * handed to the preference getters and calls those getters. Afterwards it detaches the store and
 * empties the folder for the next input.
 */
#include "FuzzTarget.h"

#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Made in LLVMFuzzerInitialize and never deleted, so the same folder serves each input of the run.
QTemporaryDir* folder = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    rw::fuzz::ensureApplication();
    folder = new QTemporaryDir;
    return 0;
}

// The defaults file as the user's disk holds it, read through every reader of the preferences.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = folder->filePath(QStringLiteral("defaults.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(rw::fuzz::bytes(data, size));
    }
    {
        rw::UserDefaults store(path);
        rw::RWUserDefaults::useStore(&store);
        (void)rw::RWUserDefaults::currentUserPreferences();
        (void)rw::RWUserDefaults::pathToDownloadsFolder();
        (void)rw::RWUserDefaults::blockPopUps();
        (void)rw::RWUserDefaults::pluginsEnabled();
        (void)rw::RWUserDefaults::downloadSubtitles();
        (void)rw::RWUserDefaults::downloadAutomaticSubtitles();
        (void)rw::RWUserDefaults::askWhereSaveFile();
        (void)rw::RWUserDefaults::allowsSendStatistics();
        (void)rw::RWUserDefaults::bookmarksList();
        (void)rw::RWUserDefaults::recentlyVisitedList();
        (void)rw::RWUserDefaults::dividerPosition();
        (void)rw::RWUserDefaults::youtubeSubtitlesFormat();
        (void)rw::RWUserDefaults::optionDontAskAgainForKey(rw::RWUserDefaults::kDontAskAgainChooseDownloadFormatKey);
        // Detached before the block ends and the store is destroyed, so the getters never keep a
        // pointer to it.
        rw::RWUserDefaults::useStore(nullptr);
    }
    // A file that did not parse was moved aside; start the next input on a clean folder.
    for (const QString& name : QDir(folder->path()).entryList(QDir::Files))
        QFile::remove(QDir(folder->path()).filePath(name));
    return 0;
}
