#pragma once

#include <QString>
#include <QVariantMap>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace rw {

// The preferences window: the downloads folder, asking where to save, subtitles, the advanced view's plug-ins and
// pop-ups, statistics, and the reset of the "don't ask again" warnings. One window for the whole run; its values
// are stored together whenever it closes (its close button, Esc, the window manager, or quitting with it open),
// except the statistics switch and the warnings reset, which take effect at once.
class PreferencesWindowController : public QWidget
{
    Q_OBJECT

public:
    explicit PreferencesWindowController(QWidget* parent = nullptr);

    // Fills the controls from the store and shows the window, raised.
    void showWindow();
    // Titles and the controls' states from the store.
    void customizeAppearance();

    // The dictionary closing stores, from the controls as they stand: an empty or relative folder becomes the
    // stored folder when that one is absolute, else the default downloads folder.
    QVariantMap preferencesFromControls() const;

    QLineEdit* txtPathToDefaultDir = nullptr;
    QLabel* lblChooseFolder = nullptr;
    QPushButton* btnChooseFolder = nullptr;
    QCheckBox* checkboxAskToSave = nullptr;
    QCheckBox* checkboxDowloadSubtitles = nullptr;
    QCheckBox* checkboxAutomaticSubtitles = nullptr;
    QCheckBox* checkboxBlockPopUp = nullptr;
    QCheckBox* checkboxDisablePlugins = nullptr;
    QCheckBox* checkboxSendStatistics = nullptr;
    QPushButton* btnResetWarnings = nullptr;
    QLabel* lblResetWarnings = nullptr;
    QPushButton* btnClose = nullptr;

public slots:
    void buttonChooseDefaultFolder();
    void buttonUncheckAllWasClicked();
    void toggleSendStatistics();
    void toggleDownlodSubtitles();
    // Stores the preferences and hides the window.
    void buttonCloseClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void storePreferences();
    void placeOverMainWindow();
    void setFolderText(const QString& folder);

    // The folder as the preferences hold it ("~/Videos" in a hand-edited file): the window shows the folder it
    // names and, left as it is, stores it again as it was.
    QString m_storedFolder;
};

} // namespace rw
