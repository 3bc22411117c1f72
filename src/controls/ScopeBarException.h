#pragma once

#include <QString>

#include <stdexcept>

namespace rw {

class ScopeBarException;
void logScopeBarException(const ScopeBarException& exception);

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

// Runs the call; a ScopeBarException it raises is logged with its reason and goes no further. For the event
// handlers and slots of the bar and of its users: an exception that leaves one ends the process. True when the
// call raised nothing.
template <class Call> bool catchingScopeBarException(Call&& call)
{
    try {
        call();
        return true;
    } catch (const ScopeBarException& e) {
        logScopeBarException(e);
        return false;
    }
}

} // namespace rw
