#pragma once

#include "fetchcore/FetchcoreExport.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace rw::fetchcore {

// One downloaded player script. Only the signature function (with the helper object it calls) and the "n"
// function (with a global it names) are cut out of the script; the rest of the script is never run. Each call
// runs the cut-out code in a fresh, bare JavaScript engine under a watchdog, so a hostile or broken script can
// neither reach anything nor hang the calling thread. All const calls are safe from several threads at once.
class FETCHCORE_EXPORT PlayerScript
{
public:
    explicit PlayerScript(const QString& source);

    bool hasSignatureFunction() const;
    bool hasNFunction() const;

    // Nothing on any failure: the caller keeps the original value.
    std::optional<QString> decipherSignature(const QString& s) const;
    std::optional<QString> transformN(const QString& n) const;

    // A short English reason for the last failure, for the caller's log.
    QString lastError() const;

private:
    enum class Kind { Signature, N };

    std::optional<QString> run(Kind kind, const QString& input) const;

    struct CachedResult
    {
        std::optional<QString> value;
        QString error;
    };

    // A program whose value is the cut-out function; empty when the function was not found, and then the
    // matching error says why.
    QString m_signatureProgram;
    QString m_signatureError;
    QString m_nProgram;
    QString m_nError;

    mutable std::mutex m_mutex; // guards everything below
    mutable QHash<QString, CachedResult> m_signatureCache;
    mutable QHash<QString, CachedResult> m_nCache;
    mutable QString m_lastError;
};

} // namespace rw::fetchcore
