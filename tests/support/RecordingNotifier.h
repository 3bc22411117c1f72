#pragma once

#include "app/UserNotifier.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace rw::test {

// Desktop notices kept instead of shown; each is shown at once under the next id (1, 2, ...). Reveal requests
// are kept too and fail when a test says so.
class RecordingNotifier final : public UserNotifier
{
public:
    void notify(const Notice& notice, std::function<void(quint32)> shown) override
    {
        notices.append(notice);
        shown(quint32(notices.size()));
    }
    void revealFile(const QString& path, std::function<void()> failed) override
    {
        revealed.append(path);
        if (revealFails)
            failed();
    }

    QList<Notice> notices;
    QStringList revealed;
    bool revealFails = false;
};

} // namespace rw::test
