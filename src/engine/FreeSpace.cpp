#include "engine/FreeSpace.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStorageInfo>

namespace rw {

namespace {

QMutex g_probeMutex;
FreeSpace::Probe g_probe;

std::optional<qint64> systemAvailableBytes(const QString& folder)
{
    if (folder.isEmpty())
        return std::nullopt;
    QStorageInfo storage(folder);
    // QStorageInfo caches what it read at construction; a long-running check must see the disk as it is now.
    storage.refresh();
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    return storage.bytesAvailable();
}

} // namespace

std::optional<qint64> FreeSpace::availableBytes(const QString& folder)
{
    Probe probe;
    {
        QMutexLocker lock(&g_probeMutex);
        probe = g_probe;
    }
    return probe ? probe(folder) : systemAvailableBytes(folder);
}

void FreeSpace::setProbeForTesting(Probe probe)
{
    QMutexLocker lock(&g_probeMutex);
    g_probe = std::move(probe);
}

} // namespace rw
