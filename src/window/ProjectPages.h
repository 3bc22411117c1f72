#pragma once

#include <QString>

namespace rw::ProjectPages {

// The project's own pages, opened in the default browser from the Help menu and from the help links of the
// views. One place, so a move of the site is one edit.
inline const QString kHomePage = QStringLiteral("https://reelwright.org/");
inline const QString kUserGuide = QStringLiteral("https://reelwright.org/guide/");
inline const QString kBrowserIntegration = QStringLiteral("https://reelwright.org/guide/browser-integration/");

} // namespace rw::ProjectPages
