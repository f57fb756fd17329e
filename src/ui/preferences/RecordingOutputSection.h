#pragma once

#include "ui/environment/Environment.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvallet {

class RecordingDiskWatch;
class SettingBinding;
class ToggleSwitch;

// The first rows of the video preferences' "Recording" section: the
// not-recording alert switch, the output folder with its free space and the
// recording time it holds, and the backup mirror (switch, folder, clean copy)
// with what the disk check found about the mirror folder. The disks are read
// off the main thread, every 5 seconds while the section is on screen.
class RecordingOutputSection : public QWidget {
    Q_OBJECT

public:
    explicit RecordingOutputSection(Environment env, QWidget* parent = nullptr);
    ~RecordingOutputSection() override;

    // The two "Choose…" buttons' steps: a folder panel, then the setting.
    void chooseOutputFolder();
    void chooseMirrorFolder();

    RecordingDiskWatch& diskWatch() const { return *m_watch; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    Environment m_env;
    SettingBinding* m_alertSetting = nullptr;
    ToggleSwitch* m_alert = nullptr;
    QLabel* m_outputPath = nullptr;
    QLabel* m_outputFree = nullptr;
    QPushButton* m_chooseOutput = nullptr;
    ToggleSwitch* m_mirror = nullptr;
    QWidget* m_mirrorDetails = nullptr;
    QLabel* m_mirrorFolder = nullptr;
    QLabel* m_mirrorWarning = nullptr;
    QLabel* m_mirrorFree = nullptr;
    QPushButton* m_chooseMirror = nullptr;
    ToggleSwitch* m_clean = nullptr;
    RecordingDiskWatch* m_watch = nullptr;
};

}  // namespace corvallet
