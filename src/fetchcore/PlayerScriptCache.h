#pragma once

#include "fetchcore/FetchcoreExport.h"
#include "fetchcore/PlayerScript.h"
#include "fetchcore/SignatureSolver.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace rw::fetchcore {

// The player scripts of this process, one per player address, each downloaded once and kept until
// FetchcoreHelper::globalCleaning(). Several operations' threads may ask at once: the first one downloads,
// the others wait for it. A failed download is not kept, so a later call tries again.
class FETCHCORE_EXPORT PlayerScriptCache
{
public:
    using Downloader = std::function<std::optional<QByteArray>(const QString& address)>;

    static PlayerScriptCache& instance();

    std::shared_ptr<const PlayerScript> scriptFor(const QString& address, const Downloader& download);
    void clear();
    bool contains(const QString& address) const;

private:
    struct Entry
    {
        std::mutex loading;
        std::shared_ptr<const PlayerScript> script;
    };

    mutable std::mutex m_mutex;
    QHash<QString, std::shared_ptr<Entry>> m_entries;
};

// The solver of one player script; every failure is reported through onFailure with the script's reason.
class FETCHCORE_EXPORT PlayerScriptSolver : public SignatureSolver
{
public:
    PlayerScriptSolver(std::shared_ptr<const PlayerScript> script, std::function<void(const QString&)> onFailure);

    std::optional<QString> decipherSignature(const QString& signature) const override;
    std::optional<QString> transformN(const QString& n) const override;

private:
    std::shared_ptr<const PlayerScript> m_script;
    std::function<void(const QString&)> m_onFailure;
};

} // namespace rw::fetchcore
