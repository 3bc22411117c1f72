#pragma once

#include <QString>

class QFontMetrics;

namespace rw {

// A page title as a history menu shows it: "&" is text, not a mnemonic, and a long title is shortened in the
// middle to about 60 average characters of the menu's font.
QString historyMenuTitle(const QString& pageTitle, const QFontMetrics& metrics);

} // namespace rw
