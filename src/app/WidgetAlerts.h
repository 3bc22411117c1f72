#pragma once

#include "platform/Alerts.h"

class QMessageBox;
class QWidget;

namespace rw {

// The program's alerts as message boxes and its folder choice as a folder dialog.
//
// Every box is modal: window-modal over the active window when there is one, application-modal otherwise.
// Buttons answer by their position in the request (the first 1000, the second 1001, the third 1002), the first
// is the default one, and Escape answers the button titled like Cancel when the request has one. A request with
// a suppression key gets the "don't ask again" check box; whether it was ticked comes back in the answer.
// Main thread; a request from another thread is carried to the main thread and waited for.
class WidgetAlerts final : public Alerts
{
public:
    Answer run(const Request& request) override;
    QString chooseFolder(const QString& title, const QString& startFolder) override;

    // The box for a request, not yet shown; its buttons are in request order. Exposed for the layout checks.
    static QMessageBox* createMessageBox(const Request& request, QWidget* parent);
    // Whether a button title reads as Cancel (in English or in the program's language), mnemonics ignored.
    static bool isCancelTitle(const QString& title);

private:
    Answer runOnMainThread(const Request& request);
    QString chooseFolderOnMainThread(const QString& title, const QString& startFolder);
};

} // namespace rw
