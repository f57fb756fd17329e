#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace corvallet {

class AppState;
struct Environment;

// The Reports tab of the preferences: stills at lighting cues (with their
// delay and the Eos fade rule), stills with notes, the automatic session
// summary after each take with its folder, and the e-mail offer. Every
// control is a setting of the application state, stored at once.
class ReportsPreferencesTab : public QWidget {
    Q_OBJECT

public:
    explicit ReportsPreferencesTab(Environment& env, QWidget* parent = nullptr);

    static QString tabTitle() { return QStringLiteral("Reports"); }
    static QString tabSymbol() { return QStringLiteral("doc.text"); }
    // "2.0 s", "0.5 s".
    static QString delayText(double seconds);

    void chooseAutoExportFolder();

    QCheckBox* cueSnapshotsBox() const { return m_cueSnapshots; }
    QSlider* delaySlider() const { return m_delay; }
    QLabel* delayLabel() const { return m_delayText; }
    QCheckBox* eosBox() const { return m_eos; }
    QWidget* cueSnapshotDetails() const { return m_cueDetails; }
    QCheckBox* noteSnapshotsBox() const { return m_noteSnapshots; }
    QCheckBox* autoExportBox() const { return m_autoExport; }
    QWidget* folderRow() const { return m_folderRow; }
    QLabel* folderLabel() const { return m_folder; }
    QPushButton* chooseButton() const { return m_choose; }
    QCheckBox* emailBox() const { return m_email; }

private:
    void refresh();

    AppState* m_state = nullptr;
    QCheckBox* m_cueSnapshots = nullptr;
    QWidget* m_cueDetails = nullptr;
    QSlider* m_delay = nullptr;
    QLabel* m_delayText = nullptr;
    QCheckBox* m_eos = nullptr;
    QCheckBox* m_noteSnapshots = nullptr;
    QCheckBox* m_autoExport = nullptr;
    QWidget* m_folderRow = nullptr;
    QLabel* m_folder = nullptr;
    QPushButton* m_choose = nullptr;
    QCheckBox* m_email = nullptr;
};

}  // namespace corvallet
