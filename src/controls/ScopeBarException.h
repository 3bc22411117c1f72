#pragma once

#include <QString>

#include <stdexcept>

namespace rw {

// Raised by the scope bar for an index or argument its caller got wrong; the reason names the call, as the callers'
// logs and tests expect.
class ScopeBarException : public std::logic_error
{
public:
    enum class Kind { Range, InvalidArgument };

    ScopeBarException(Kind kind, const QString& reason)
        : std::logic_error(reason.toStdString())
        , m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    QString reason() const { return QString::fromStdString(what()); }

private:
    Kind m_kind;
};

} // namespace rw
