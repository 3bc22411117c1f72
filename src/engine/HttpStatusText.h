#pragma once

#include <QString>

namespace rw {

// The standard reason phrase of an HTTP status, in lower case as the system shows it in error texts.
class HttpStatusText
{
public:
    static QString localizedStringForStatusCode(int status);
};

} // namespace rw
