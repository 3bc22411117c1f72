#include "fetchcore/PlayerScriptCache.h"

namespace rw::fetchcore {

PlayerScriptCache& PlayerScriptCache::instance()
{
    static PlayerScriptCache cache;
    return cache;
}

std::shared_ptr<const PlayerScript> PlayerScriptCache::scriptFor(const QString& address, const Downloader& download)
{
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<Entry>& slot = m_entries[address];
        if (!slot)
            slot = std::make_shared<Entry>();
        entry = slot;
    }
    std::lock_guard loading(entry->loading);
    if (entry->script)
        return entry->script;
    const std::optional<QByteArray> source = download(address);
    if (!source)
        return nullptr;
    entry->script = std::make_shared<const PlayerScript>(QString::fromUtf8(*source));
    return entry->script;
}

void PlayerScriptCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

bool PlayerScriptCache::contains(const QString& address) const
{
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(m_mutex);
        entry = m_entries.value(address);
    }
    if (!entry)
        return false;
    std::lock_guard loading(entry->loading);
    return entry->script != nullptr;
}

PlayerScriptSolver::PlayerScriptSolver(
    std::shared_ptr<const PlayerScript> script, std::function<void(const QString&)> onFailure)
    : m_script(std::move(script))
    , m_onFailure(std::move(onFailure))
{
}

std::optional<QString> PlayerScriptSolver::decipherSignature(const QString& signature) const
{
    std::optional<QString> result = m_script->decipherSignature(signature);
    if (!result && m_onFailure)
        m_onFailure(QStringLiteral("signature function failed: ") + m_script->lastError());
    return result;
}

std::optional<QString> PlayerScriptSolver::transformN(const QString& n) const
{
    std::optional<QString> result = m_script->transformN(n);
    if (!result && m_onFailure)
        m_onFailure(QStringLiteral("\"n\" function failed: ") + m_script->lastError());
    return result;
}

} // namespace rw::fetchcore
