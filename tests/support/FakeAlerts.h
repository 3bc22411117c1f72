#pragma once

#include "platform/Alerts.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace rw::test {

// Alerts answered by a script: the queued answers in order, then the standing one (the first button unless a
// test sets another). Every request and every folder panel's start folder is kept.
class ScriptedAlerts final : public Alerts
{
public:
    Answer run(const Request& request) override
    {
        asked.append(request);
        return answers.isEmpty() ? answer : answers.takeFirst();
    }
    QString chooseFolder(const QString&, const QString& startFolder) override
    {
        folderPanelStart.append(startFolder);
        return chosenFolder;
    }

    QStringList messages() const
    {
        QStringList list;
        for (const Request& request : asked)
            list << request.message;
        return list;
    }

    QList<Answer> answers; // consumed in order; then answer
    Answer answer;
    QList<Request> asked;
    QString chosenFolder; // "" cancels the folder panel
    QStringList folderPanelStart;
};

// Alerts that are only looked at: each answers its first button, folder choice is cancelled.
class RecordingAlerts : public Alerts
{
public:
    Answer run(const Request& request) override
    {
        requests.append(request);
        return {};
    }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    QList<Request> requests;
};

} // namespace rw::test
