#pragma once

#include "feedback/FeedbackReport.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace rw {

// The report window. The user writes a message, looks at the details that would go with it (system, console log,
// crash, script, preferences: a tab each, only when it has text) and saves the report to a file; nothing is
// transmitted. With "Send details" on, the details are always shown before the first save. Every text view is
// read-only: the log the user reads is the log that is written.
class FRFeedbackController : public QWidget
{
    Q_OBJECT

public:
    explicit FRFeedbackController(QWidget* parent = nullptr);

    // The texts the next populate() shows.
    QString consoleLog;
    QString crashLog;
    QString scriptLog;
    QString preferences;
    QString system;
    QString version;
    QString reportType = QStringLiteral("feedback");
    // Where Send writes; FeedbackReport::defaultFolder() unless a caller chooses.
    QString reportsFolder;

    // Back to an empty window: no detail tabs, details hidden, the spinner running and Send disabled until
    // populate() has run.
    void reset();
    // Adds the tab of every non-empty text, fills it, and stops the spinner.
    void populate();
    void setException(const QString& text);
    void setHeading(const QString& text);

    void showDetails(bool show, bool animate);
    bool detailsShown() const;
    // The report as it stands in the window.
    FeedbackReport currentReport() const;
    // The path of the last saved report, empty before.
    QString savedReportPath() const { return m_savedPath; }

    // Controls, by the names the reset and the tests use.
    QComboBox* emailBox = nullptr;
    QTabWidget* tabView = nullptr;
    QWidget* tabConsole = nullptr;
    QWidget* tabCrash = nullptr;
    QWidget* tabScript = nullptr;
    QWidget* tabPreferences = nullptr;
    QWidget* tabException = nullptr;
    QWidget* tabSystem = nullptr;
    QLabel* headingField = nullptr;
    QPlainTextEdit* messageView = nullptr;
    QToolButton* detailsButton = nullptr;
    QPlainTextEdit* consoleView = nullptr;
    QPlainTextEdit* crashesView = nullptr;
    QPlainTextEdit* scriptView = nullptr;
    QPlainTextEdit* preferencesView = nullptr;
    QPlainTextEdit* exceptionView = nullptr;
    QPlainTextEdit* systemView = nullptr;
    QProgressBar* indicator = nullptr;
    QPushButton* sendButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QCheckBox* sendDetailsCheckbox = nullptr;
    QLabel* detailsLabel = nullptr;
    QLabel* statusLabel = nullptr;

    // The framework's own texts (table "FeedbackReporter").
    static QString text(const QString& key);

signals:
    void reportSaved(const QString& path);

public slots:
    // Shows the details first when they are to be included and have not been seen; otherwise saves the report
    // and says where it went.
    void send();

private:
    void stopSpinner();
    void addTab(QWidget* tab, QPlainTextEdit* view, const QString& text, const QString& title);
    QWidget* detailsArea = nullptr;
    bool m_detailsSeen = false;
    QString m_savedPath;
};

} // namespace rw
