#pragma once

// Download packages as the program leaves them on disk, and things of the user's beside them.

#include "model/DownloadItem.h"
#include "model/DownloadPackage.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace rw::test {

// Makes the package at path as a launch does (the folder with its marker) and gives it to item; false when it
// could not be made (it exists already, or the folder cannot be written).
inline bool giveOwnPackage(DownloadItem& item, const QString& path)
{
    const std::optional<QString> token = DownloadPackage::create(path);
    if (!token)
        return false;
    item.setPackage(path, *token);
    return true;
}

// A test's own downloads folder with one page folder in it, "Downloads/Page", read through its own preferences
// store for as long as it lives.
class PrivatePageFolder
{
public:
    PrivatePageFolder()
        : m_store(std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json"))))
        , m_folder(m_dir.filePath(QStringLiteral("Downloads/Page")))
    {
        RWUserDefaults::useStore(m_store.get());
        m_made = m_dir.isValid() && QDir().mkpath(m_folder);
        RWUserDefaults::setCurrentUserPreferences(QVariantMap {
            { RWUserDefaults::kPathToDownloadsFolderKey, m_dir.filePath(QStringLiteral("Downloads")) } });
    }
    ~PrivatePageFolder() { RWUserDefaults::useStore(nullptr); }
    PrivatePageFolder(const PrivatePageFolder&) = delete;
    PrivatePageFolder& operator=(const PrivatePageFolder&) = delete;

    bool isValid() const { return m_made; }
    const QString& path() const { return m_folder; }
    QString filePath(const QString& name) const { return QDir(m_folder).filePath(name); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_store;
    QString m_folder;
    bool m_made = false;
};

// What the user keeps in a folder the program downloads into: a note, and a ".rw" folder that is no package of
// the program's (it has no marker) holding one file. Every file holds kContent.
struct UsersThings
{
    static constexpr const char* kContent = "the user's";

    explicit UsersThings(const QString& folder)
        : notes(QDir(folder).filePath(QStringLiteral("notes.txt")))
        , othersPackage(QDir(folder).filePath(QStringLiteral("Other.mp4.rw")))
    {
        QDir().mkpath(othersPackage);
        for (const QString& path : files()) {
            QFile file(path);
            placed = file.open(QIODevice::WriteOnly) && file.write(kContent) == qint64(qstrlen(kContent)) && placed;
        }
    }

    QStringList files() const { return { notes, QDir(othersPackage).filePath(QStringLiteral("Other.mp4")) }; }

    // Both files as they were, and nothing added to the other package.
    bool untouched() const
    {
        for (const QString& path : files()) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != kContent)
                return false;
        }
        return QDir(othersPackage).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)
            == QStringList { QStringLiteral("Other.mp4") };
    }

    QString notes;
    QString othersPackage;
    bool placed = true;
};

} // namespace rw::test
