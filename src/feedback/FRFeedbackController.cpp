/*
 * Builds and drives the report window. The constructor creates every control once and calls
 * reset(); callers then fill the public text fields, call populate() to add one tab per non-empty
 * text and enable Send, and send() writes a FeedbackReport to reportsFolder. Detail pages stay
 * children of the window while out of the tab widget, so reset() can remove tabs and populate()
 * re-add them. m_detailsSeen ties showDetails() to send(), making the details visible before the
 * first save whenever they are included.
 */
#include "feedback/FRFeedbackController.h"

#include "model/Localizer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace rw {

namespace {

// The localization table every text() key is looked up in.
const QString kTable = QStringLiteral("FeedbackReporter");

QPlainTextEdit* readOnlyView(QWidget* parent, bool monospace)
{
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    if (monospace)
        view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return view;
}

// Wraps a view in a margin-free page so the tab widget shows it edge to edge.
QWidget* pageWith(QPlainTextEdit* view)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    view->setParent(page);
    return page;
}

} // namespace

QString FRFeedbackController::text(const QString& key)
{
    return Localizer::localizedStringForKey(key, kTable);
}

FRFeedbackController::FRFeedbackController(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(text(QStringLiteral("windowTitle")));
    // The default, which callers such as the reporter may overwrite before Send.
    reportsFolder = FeedbackReport::defaultFolder();

    headingField = new QLabel(this);
    headingField->setWordWrap(true);
    QFont headingFont = headingField->font();
    headingFont.setBold(true);
    headingField->setFont(headingFont);

    auto* messageLabel = new QLabel(text(QStringLiteral("messageLabel")), this);
    messageView = new QPlainTextEdit(this);
    messageView->setPlaceholderText(text(QStringLiteral("messagePlaceholder")));
    messageLabel->setBuddy(messageView);

    auto* senderLabel = new QLabel(text(QStringLiteral("senderLabel")), this);
    emailBox = new QComboBox(this);
    senderLabel->setBuddy(emailBox);

    detailsButton = new QToolButton(this);
    detailsButton->setCheckable(true);
    detailsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    detailsButton->setAutoRaise(true);
    detailsButton->setText(text(QStringLiteral("detailsButton")));
    // Passes the checked state straight to showDetails(); its own guard keeps this from looping.
    connect(detailsButton, &QToolButton::toggled, this, [this](bool on) { showDetails(on, false); });

    sendDetailsCheckbox = new QCheckBox(this);
    detailsLabel = new QLabel(this);
    detailsLabel->setWordWrap(true);
    detailsLabel->setText(text(QStringLiteral("detailsLabel")));

    tabView = new QTabWidget(this);
    // Keeps focus on the message and controls instead of the tab bar.
    tabView->setFocusPolicy(Qt::NoFocus);
    systemView = readOnlyView(this, false);
    consoleView = readOnlyView(this, true);
    crashesView = readOnlyView(this, true);
    scriptView = readOnlyView(this, true);
    preferencesView = readOnlyView(this, true);
    exceptionView = readOnlyView(this, true);
    systemView->setFocusPolicy(Qt::NoFocus);
    tabSystem = pageWith(systemView);
    tabConsole = pageWith(consoleView);
    tabCrash = pageWith(crashesView);
    tabScript = pageWith(scriptView);
    tabPreferences = pageWith(preferencesView);
    tabException = pageWith(exceptionView);
    // Pages start without a parent; parenting them to the window keeps them owned and deleted with
    // it while no tab holds them.
    for (QWidget* tab : { tabSystem, tabConsole, tabCrash, tabScript, tabPreferences, tabException }) {
        // Pages wait hidden until populate() gives them a tab.
        tab->setParent(this);
        tab->hide();
    }

    detailsArea = new QWidget(this);
    auto* detailsLayout = new QVBoxLayout(detailsArea);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsLayout->addWidget(tabView);

    indicator = new QProgressBar(this);
    // A 0..0 range makes the bar an indefinite busy indicator until stopSpinner() hides it.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setMaximumWidth(80);
    statusLabel = new QLabel(this);
    statusLabel->setWordWrap(true);
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    cancelButton = new QPushButton(text(QStringLiteral("cancelButton")), this);
    sendButton = new QPushButton(text(QStringLiteral("sendButton")), this);
    // Enter in the window triggers Send.
    sendButton->setDefault(true);
    connect(sendButton, &QPushButton::clicked, this, &FRFeedbackController::send);
    // Cancel only closes; whether closing deletes the window is left to the window's attributes.
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headingField);
    layout->addWidget(messageLabel);
    layout->addWidget(messageView, 1);
    auto* senderRow = new QHBoxLayout;
    senderRow->addWidget(senderLabel);
    senderRow->addWidget(emailBox);
    senderRow->addStretch(1);
    layout->addLayout(senderRow);
    auto* detailsRow = new QHBoxLayout;
    detailsRow->addWidget(detailsButton);
    detailsRow->addWidget(sendDetailsCheckbox);
    detailsRow->addStretch(1);
    layout->addLayout(detailsRow);
    layout->addWidget(detailsLabel);
    layout->addWidget(detailsArea, 2);
    layout->addWidget(statusLabel);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(indicator);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(sendButton);
    layout->addLayout(buttons);

    resize(680, 600);
    // Leaves the window in the waiting state: no tabs, spinner on, Send disabled.
    reset();
}

void FRFeedbackController::reset()
{
    // removeTab() keeps the page, which stays a hidden child for the next populate().
    while (tabView->count() > 0)
        tabView->removeTab(0);

    // Reports carry no address: the only sender is "anonymous".
    emailBox->clear();
    // The combo box always holds one entry, so currentText() is this localized word.
    emailBox->addItem(text(QStringLiteral("anonymous")));
    emailBox->setCurrentIndex(0);

    headingField->clear();
    messageView->clear();
    exceptionView->clear();
    // Hides the area and unchecks the button; showing nothing does not count as seen.
    showDetails(false, false);
    detailsButton->setChecked(false);
    // Cleared after showDetails(), so the next send() shows the details again before saving.
    m_detailsSeen = false;
    m_savedPath.clear();
    statusLabel->clear();
    statusLabel->hide();

    indicator->show();
    // Only populate() turns Send back on, so a half-filled report can't be saved.
    sendButton->setEnabled(false);

    // Whether details go with the report is always the user's visible choice.
    sendDetailsCheckbox->setText(text(QStringLiteral("Send details")));
    // Details are included by default; the user can untick before sending.
    sendDetailsCheckbox->setChecked(true);
    sendDetailsCheckbox->show();
    detailsLabel->show();
}

void FRFeedbackController::addTab(QWidget* tab, QPlainTextEdit* view, const QString& body, const QString& title)
{
    // An empty text adds no tab and leaves its view untouched.
    if (body.isEmpty())
        return;
    view->setPlainText(body);
    tabView->addTab(tab, title);
}

void FRFeedbackController::populate()
{
    addTab(tabSystem, systemView, system, text(QStringLiteral("tabSystem")));
    addTab(tabConsole, consoleView, consoleLog, text(QStringLiteral("tabConsole")));
    addTab(tabCrash, crashesView, crashLog, text(QStringLiteral("tabCrash")));
    addTab(tabScript, scriptView, scriptLog, text(QStringLiteral("tabScript")));
    addTab(tabPreferences, preferencesView, preferences, text(QStringLiteral("tabPreferences")));
    // A crash report opens on its crash tab; otherwise the first added tab stays current.
    if (!crashLog.isEmpty())
        tabView->setCurrentWidget(tabCrash);
    stopSpinner();
}

void FRFeedbackController::setException(const QString& exception)
{
    exceptionView->setPlainText(exception);
    // The index check keeps repeated calls from adding the page twice; it can run before or after
    // populate().
    if (!exception.isEmpty() && tabView->indexOf(tabException) < 0)
        tabView->addTab(tabException, text(QStringLiteral("tabException")));
}

void FRFeedbackController::setHeading(const QString& heading)
{
    headingField->setText(heading);
}

void FRFeedbackController::stopSpinner()
{
    indicator->hide();
    sendButton->setEnabled(true);
}

// `animate` is accepted but has no effect; the area simply shows or hides.
void FRFeedbackController::showDetails(bool show, bool animate)
{
    Q_UNUSED(animate);
    detailsArea->setVisible(show);
    if (show)
        m_detailsSeen = true;
    // The toggled signal fires only on a change, so calling back from the button's own toggle
    // doesn't recurse.
    if (detailsButton->isChecked() != show)
        detailsButton->setChecked(show);
    detailsButton->setArrowType(show ? Qt::DownArrow : Qt::RightArrow);
}

bool FRFeedbackController::detailsShown() const
{
    // isHidden() rather than isVisible() answers the same way while the window itself is not shown
    // yet.
    return !detailsArea->isHidden();
}

FeedbackReport FRFeedbackController::currentReport() const
{
    FeedbackReport report;
    report.type = reportType;
    report.message = messageView->toPlainText();
    report.sender = emailBox->currentText();
    report.version = version;
    report.includeDetails = sendDetailsCheckbox->isChecked();
    report.system = system;
    report.consoleLog = consoleLog;
    report.crashLog = crashLog;
    report.scriptLog = scriptLog;
    report.preferences = preferences;
    // Read back from the view, which setException() fills.
    report.exception = exceptionView->toPlainText();
    return report;
}

void FRFeedbackController::send()
{
    // With details included and not yet viewed, the first click only reveals them; a second click
    // saves.
    if (sendDetailsCheckbox->isChecked() && !m_detailsSeen) {
        showDetails(true, false);
        statusLabel->setText(text(QStringLiteral("reviewDetails")));
        statusLabel->show();
        return;
    }
    const FeedbackReport::Saved saved = currentReport().save(reportsFolder);
    statusLabel->show();
    // An empty path means the save failed, and saved.error goes into the message.
    if (saved.path.isEmpty()) {
        statusLabel->setText(Localizer::fillPlaceholders(text(QStringLiteral("saveFailed")), { saved.error }));
        return;
    }
    m_savedPath = saved.path;
    statusLabel->setText(
        Localizer::fillPlaceholders(text(QStringLiteral("savedTo")), { QDir::toNativeSeparators(saved.path) }));
    // One save per populated report: Send stays off, and Cancel becomes Close.
    sendButton->setEnabled(false);
    cancelButton->setText(text(QStringLiteral("closeButton")));
    // Emitted only after a successful save, with the written path.
    emit reportSaved(saved.path);
}

} // namespace rw
