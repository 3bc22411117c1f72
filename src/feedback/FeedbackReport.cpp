/*
 * Builds the plain-text form of a feedback report and saves it into a folder under a timestamped
 * name that never overwrites an earlier report. text() lays out a fixed header and then titled
 * sections, skipping any that are empty. save() creates the folder, picks a free name and writes
 * text() through QSaveFile, so a failed write leaves no partial file. The saved file is readable
 * and writable by its owner only.
 */
#include "feedback/FeedbackReport.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace rw {

namespace {

// Adds "===== title =====" and then the body. A final newline is added when the body lacks one, so
// the next title starts on its own line. An empty body adds nothing, not even its title.
void appendSection(QString& text, const QString& title, const QString& body)
{
    if (body.isEmpty())
        return;
    text += QStringLiteral("\n===== %1 =====\n").arg(title);
    text += body;
    if (!body.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
}

} // namespace

QString FeedbackReport::text() const
{
    QString text;
    // Type and Sender lines always appear, even when empty; Version appears only when it is known.
    text += QStringLiteral("Type: %1\n").arg(type);
    text += QStringLiteral("Sender: %1\n").arg(sender);
    if (!version.isEmpty())
        text += QStringLiteral("Version: %1\n").arg(version);
    appendSection(text, QStringLiteral("Message"), message);
    // With includeDetails false, only the header and the message come out.
    if (includeDetails) {
        appendSection(text, QStringLiteral("System"), system);
        appendSection(text, QStringLiteral("Console"), consoleLog);
        appendSection(text, QStringLiteral("Crash"), crashLog);
        appendSection(text, QStringLiteral("Script"), scriptLog);
        appendSection(text, QStringLiteral("Preferences"), preferences);
        appendSection(text, QStringLiteral("Exception"), exception);
    }
    return text;
}

FeedbackReport::Saved FeedbackReport::save(const QString& folder, const QDateTime& when) const
{
    if (!QDir().mkpath(folder))
        return { {}, QStringLiteral("Can't create the folder %1").arg(folder) };
    const QString stem = QStringLiteral("Report %1").arg(when.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")));
    QString path = QDir(folder).filePath(stem + QStringLiteral(".txt"));
    // Tries "Report <time>.txt", then "Report <time> (2).txt", "(3)" and so on until a name is
    // free. Two reports saved in the same second therefore get different files.
    for (int n = 2; QFile::exists(path); ++n)
        path = QDir(folder).filePath(QStringLiteral("%1 (%2).txt").arg(stem).arg(n));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return { {}, file.errorString() };
    // Owner-only permissions go on the file QSaveFile writes before the content does.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text().toUtf8());
    // On a failed commit nothing is renamed into place, and the empty path signals the failure.
    if (!file.commit())
        return { {}, file.errorString() };
    // The permissions are applied once more to the committed path, so the owner-only rule holds on
    // the file that remains.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return { path, {} };
}

QString FeedbackReport::defaultFolder()
{
    return QDir(Paths::applicationSupportFolder()).filePath(QStringLiteral("Reports"));
}

} // namespace rw
