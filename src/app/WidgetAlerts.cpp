#include "app/WidgetAlerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "model/Localizer.h"
#include "platform/MainThread.h"

namespace rw {

namespace {

QWidget* alertParent()
{
    if (QWidget* active = QApplication::activeWindow())
        return active->window();
    // An alert that comes by itself while the program is not in front sits over its main window all the same.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->inherits("QMainWindow"))
            return widget;
    }
    return nullptr;
}

// The keys go to the open box: when it appears and whenever the window it blocks is activated (a click on it, the
// window manager giving it the focus), as a desktop's own dialogs do.
class KeysToTheBox final : public QObject
{
public:
    explicit KeysToTheBox(QMessageBox* box)
        : QObject(box)
        , m_box(box)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show && watched == m_box)
            giveKeys();
        else if (type == QEvent::WindowActivate && watched != m_box && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow() && QApplication::activeModalWidget() == m_box)
            giveKeys();
        return false;
    }

private:
    void giveKeys()
    {
        QTimer::singleShot(0, m_box, [box = m_box] {
            if (!box || !box->isVisible())
                return;
            box->raise();
            box->activateWindow();
            if (QPushButton* button = box->defaultButton())
                button->setFocus(Qt::ActiveWindowFocusReason);
        });
    }

    QPointer<QMessageBox> m_box;
};

// The texts of the alerts open now: the same alert again, while it is open, is not stacked on it.
QStringList& openAlerts()
{
    static QStringList open;
    return open;
}

// Runs fn on the main thread and waits for it; a blocking queued call would deadlock on the main thread itself.
template <class Result, class Function> Result onMainThreadAndWait(Function fn)
{
    if (isMainThread() || !QCoreApplication::instance())
        return fn();
    Result result {};
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

QString withoutMnemonics(QString title)
{
    return title.remove(QLatin1Char('&')).trimmed();
}

const char* const kButtonCodeProperty = "reelwrightAlertCode";

} // namespace

bool WidgetAlerts::isCancelTitle(const QString& title)
{
    const QString plain = withoutMnemonics(title);
    return plain.compare(QLatin1String("Cancel"), Qt::CaseInsensitive) == 0
        || plain.compare(withoutMnemonics(Localizer::cancelButtonTitle()), Qt::CaseInsensitive) == 0;
}

QMessageBox* WidgetAlerts::createMessageBox(const Request& request, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    switch (request.style) {
    case Informational:
        box->setIcon(QMessageBox::Information);
        break;
    case Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case Critical:
        box->setIcon(QMessageBox::Critical);
        break;
    }
    box->setWindowTitle(QApplication::applicationDisplayName());
    box->setText(request.message);
    box->setInformativeText(request.informativeText);
    // Texts may carry page titles and addresses: never let them be read as markup. The box applies its text
    // format to the main text only, so the informative label is set by hand.
    box->setTextFormat(Qt::PlainText);
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (!request.informativeText.isEmpty() && label->text() == request.informativeText)
            label->setTextFormat(Qt::PlainText);
    }
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);

    const QStringList titles = request.buttons.isEmpty() ? QStringList { Localizer::okButtonTitle() } : request.buttons;
    QPushButton* cancel = nullptr;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const bool isCancel = isCancelTitle(titles.at(i));
        // Roles only place the buttons the way the desktop expects; the answer comes from the position.
        const QMessageBox::ButtonRole role = i == 0 ? QMessageBox::AcceptRole
            : isCancel                              ? QMessageBox::RejectRole
                                                    : QMessageBox::NoRole;
        QPushButton* button = box->addButton(titles.at(i), role);
        button->setProperty(kButtonCodeProperty, FirstButton + int(i));
        if (i == qsizetype(request.defaultButton)
            || (i == 0 && (request.defaultButton < 0 || request.defaultButton >= titles.size())))
            box->setDefaultButton(button);
        if (isCancel && !cancel)
            cancel = button;
    }
    if (cancel)
        box->setEscapeButton(cancel);
    else if (titles.size() == 1)
        box->setEscapeButton(box->buttons().constFirst());

    if (!request.suppressionKey.isEmpty()) {
        const QString text
            = request.suppressionTitle.isEmpty() ? Localizer::dontAskAgainButtonTitle() : request.suppressionTitle;
        box->setCheckBox(new QCheckBox(text, box));
    }
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    return box;
}

Alerts::Answer WidgetAlerts::run(const Request& request)
{
    return onMainThreadAndWait<Answer>([this, &request] { return runOnMainThread(request); });
}

Alerts::Answer WidgetAlerts::runOnMainThread(const Request& request)
{
    // One cause, one notice at a time: the one open already says it, no second box stacks under it. A question is
    // always asked: its answer decides something.
    const QString key
        = request.message + QChar(0) + request.informativeText + QChar(0) + request.buttons.join(QChar(0));
    const bool notice = request.buttons.size() <= 1;
    if (notice && openAlerts().contains(key))
        return Answer();
    openAlerts().append(key);
    QPointer<QMessageBox> box = createMessageBox(request, alertParent());
    new KeysToTheBox(box);
    box->exec();
    openAlerts().removeOne(key);
    Answer answer;
    if (!box)
        return answer; // the parent went away while the box was open: the default answer
    QAbstractButton* clicked = box->clickedButton();
    // A box closed without a button (the window manager's close) answers like Escape would, else the default.
    if (!clicked)
        clicked = box->escapeButton();
    if (clicked)
        answer.button = clicked->property(kButtonCodeProperty).toInt();
    answer.suppressed = box->checkBox() && box->checkBox()->isChecked();
    delete box.data();
    return answer;
}

QString WidgetAlerts::chooseFolder(const QString& title, const QString& startFolder)
{
    return onMainThreadAndWait<QString>(
        [this, &title, &startFolder] { return chooseFolderOnMainThread(title, startFolder); });
}

QString WidgetAlerts::chooseFolderOnMainThread(const QString& title, const QString& startFolder)
{
    QWidget* parent = alertParent();
    QPointer<QFileDialog> dialog = new QFileDialog(parent, title, startFolder);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    const int result = dialog->exec();
    if (!dialog)
        return {};
    const QStringList chosen = dialog->selectedFiles();
    delete dialog.data();
    if (result != QDialog::Accepted || chosen.isEmpty())
        return {};
    // Only a folder that exists now is an answer.
    const QFileInfo folder(chosen.constFirst());
    return folder.isDir() ? folder.absoluteFilePath() : QString();
}

} // namespace rw
