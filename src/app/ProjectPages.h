#pragma once

#include <QString>

namespace rw::ProjectPages {

// The project's own pages, opened from the Help menu in the default browser. One place, so a move of the site
// is one edit.
inline const QString kHomePage = QStringLiteral("https://reelwright.org/");
inline const QString kUserGuide = QStringLiteral("https://reelwright.org/guide/");
inline const QString kBrowserIntegration = QStringLiteral("https://reelwright.org/guide/browser-integration/");

} // namespace rw::ProjectPages
