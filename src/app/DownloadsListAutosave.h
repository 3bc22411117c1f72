#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>

namespace rw {

class AppDelegate;

// Keeps the stored downloads list current while the application runs, so that a crash or a power cut
// loses no record and the next launch resumes from the bytes on disk. A record added, removed or changing
// state schedules one store within a second (changes in that second are coalesced); the store goes through
// the preferences file, which is written atomically. It must not outlive the delegate. Main thread.
class DownloadsListAutosave : public QObject
{
public:
    static constexpr int kCoalescingMs = 1000;

    explicit DownloadsListAutosave(AppDelegate& delegate);
    ~DownloadsListAutosave() override;

    // Something about the list may have changed: store it within a second if it did.
    void listMayHaveChanged();
    // Stores now when the list differs from the one stored last.
    void storeIfChanged();

private:
    // What a stored record must follow: which records, in which state, in which package.
    using Signature = QList<QPair<const void*, QPair<int, QString>>>;
    Signature signature() const;

    AppDelegate& m_delegate;
    QTimer m_timer;
    Signature m_stored;
    bool m_storedOnce = false;
};

} // namespace rw
