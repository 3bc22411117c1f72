#pragma once

// Download packages as the program leaves them on disk, and things of the user's beside them.

#include "model/DownloadItem.h"
#include "model/DownloadPackage.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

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
