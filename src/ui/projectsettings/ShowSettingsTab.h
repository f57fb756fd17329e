#pragma once

#include "ui/projectsettings/ProjectSettingsSheet.h"

#include <QByteArray>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvallet {

// The Show tab: the project file and its commands, where the show's files
// go, the show's name and default session (staged), its logo, company,
// report contents, chat and stage display options (written at once), and
// the way into the overlay layout editor.
class ShowSettingsTab : public QWidget {
    Q_OBJECT
public:
    ShowSettingsTab(ProjectSettingsDraft& draft, const ProjectSettingsSheet::Managers& managers,
                    QWidget* parent = nullptr);

    // Reads the image file on a worker (regular files up to the logo bound)
    // and stores its bytes unchanged; with cloud live notes on under a code,
    // uploads them. A refused file shows why and changes nothing. Of reads
    // that overlap, the newest choice wins; Save pressed while one is on
    // its way saves once it has landed.
    void chooseLogo(const QString& path);
    bool isReadingLogo() const { return m_logoReading != 0; }
    void removeLogo();

    QLineEdit* showNameField() const { return m_showName; }
    QComboBox* sessionTypePicker() const { return m_sessionType; }
    QLabel* fileLabel() const { return m_file; }
    QLabel* unsavedLabel() const { return m_unsaved; }
    QLabel* logoPreview() const { return m_logo; }
    QLabel* logoMessage() const { return m_logoMessage; }
    QPushButton* removeLogoButton() const { return m_removeLogo; }
    QLineEdit* companyField() const { return m_company; }
    QCheckBox* chatBox() const { return m_chat; }
    QCheckBox* chatStoreBox() const { return m_chatStore; }
    QLabel* folderText(const QString& title) const;
    QCheckBox* videoElsewhereBox() const { return m_videoElsewhere; }
    QLabel* videoMissingLabel() const { return m_videoMissing; }
    QWidget* videoFolderRow() const { return m_videoRow; }
    void refreshVideoFolder();

signals:
    // A logo read on the worker has been stored (or refused).
    void logoReadFinished();
    // The video folder's check on the worker has been shown.
    void videoFolderChecked();

private:
    void refreshFile();
    void refreshLogo();
    void refreshFolders();
    void refreshChat();
    void cloudLogo(const std::optional<QByteArray>& bytes);

    ProjectSettingsDraft& m_draft;
    ProjectSettingsSheet::Managers m_managers;
    QLineEdit* m_showName = nullptr;
    QComboBox* m_sessionType = nullptr;
    QLabel* m_file = nullptr;
    QLabel* m_unsaved = nullptr;
    QLabel* m_logo = nullptr;
    QLabel* m_logoMessage = nullptr;
    quint64 m_logoReading = 0;  // the choice whose read is on its way; 0: none
    quint64 m_logoChoices = 0;
    std::function<void()> m_saveAfterLogo;
    QPushButton* m_removeLogo = nullptr;
    QLineEdit* m_company = nullptr;
    QCheckBox* m_subfolders = nullptr;
    QLabel* m_snapshots = nullptr;
    QPushButton* m_snapshotsDefault = nullptr;
    QLabel* m_reports = nullptr;
    QPushButton* m_reportsDefault = nullptr;
    QCheckBox* m_videoElsewhere = nullptr;
    QWidget* m_videoRow = nullptr;
    QLabel* m_videoPath = nullptr;
    QPushButton* m_revealVideo = nullptr;
    QLabel* m_videoMissing = nullptr;
    quint64 m_videoCheck = 0;
    QCheckBox* m_chat = nullptr;
    QCheckBox* m_chatStore = nullptr;
    QCheckBox* m_relay = nullptr;
};

}  // namespace corvallet
