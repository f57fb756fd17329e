#pragma once

#include "ui/projectsettings/ProjectSettingsSheet.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace corvallet {

class LXTrackChooser;

// The Consoles tab: the console output's sequence and cue list (staged),
// the main lighting cue list (staged; forgetting a list acts at once) and the
// cue lists left out of recordings (staged).
class ConsolesSettingsTab : public QWidget {
    Q_OBJECT
public:
    ConsolesSettingsTab(ProjectSettingsDraft& draft, const ProjectSettingsSheet::Managers& managers,
                        QWidget* parent = nullptr);

    // Shown while the text is not empty and no number or range reads from it.
    static bool ignoredListsWarning(const QString& text);
    // Forgets a heard list on the cue manager; the tick goes back to Auto
    // when it was that list.
    void forget(const QString& key);

    QCheckBox* ma3DetectedBox() const { return m_ma3Detected; }
    QLineEdit* ma3Field() const { return m_ma3; }
    QCheckBox* eosDetectedBox() const { return m_eosDetected; }
    QLineEdit* eosField() const { return m_eos; }
    QLineEdit* ignoredField() const { return m_ignored; }
    QLabel* ignoredWarning() const { return m_warning; }
    QLabel* tracksCaption() const { return m_tracksCaption; }
    LXTrackChooser* chooser() const { return m_chooser; }

private:
    void refreshTracks();

    ProjectSettingsDraft& m_draft;
    ProjectSettingsSheet::Managers m_managers;
    QCheckBox* m_ma3Detected = nullptr;
    QLineEdit* m_ma3 = nullptr;
    QCheckBox* m_eosDetected = nullptr;
    QLineEdit* m_eos = nullptr;
    QLineEdit* m_ignored = nullptr;
    QLabel* m_warning = nullptr;
    QLabel* m_tracksCaption = nullptr;
    LXTrackChooser* m_chooser = nullptr;
};

}  // namespace corvallet
