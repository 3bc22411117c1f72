#pragma once

#include <QString>

namespace rw {

// Whether two addresses name the same page. This is the one place that decides it: the page list, a page's
// video containers, the link search, the window's router, its history and bookmark star and the browser
// view all ask here, so no two of them can disagree about which page is which.
//
// Two addresses name one page when they agree after: the scheme and host are lower-cased, the fragment is
// dropped (it only points into the document; an encoded "%23" is part of the address), one trailing "/" of
// the path is ignored, and both are percent-decoded ("a%20b" and "a b" are one page). What is requested,
// shown and stored keeps the address exactly as it was given; only the comparison uses the key.
QString pageIdentity(const QString& address);
bool isSamePage(const QString& first, const QString& second);

} // namespace rw
