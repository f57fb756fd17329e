#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace corvallet {

class AppState;
class AudioSetupManager;
class SettingBinding;
class UserDefaults;

// The audio settings both audio pages end with: the silent audio alert (the
// stored switch and seconds every silence check reads again) and the
// recording audio delay, locked while a take records. Settings of this
// computer: none marks the project.
class AudioCommonSettings : public QWidget {
    Q_OBJECT

public:
    AudioCommonSettings(AudioSetupManager& audioSetup, AppState& appState, UserDefaults& defaults,
                        QWidget* parent = nullptr);

    QCheckBox* silentAlertBox() const { return m_alertOn; }
    QSpinBox* silentAlertSeconds() const { return m_alertSeconds; }
    QLineEdit* delayField() const { return m_delayField; }
    QSpinBox* delayStepper() const { return m_delayStepper; }
    QWidget* delayRow() const { return m_delayRow; }
    QWidget* alertRow() const { return m_alertRow; }

private:
    void refresh();
    void commitDelayText();

    AudioSetupManager& m_audio;
    AppState& m_appState;
    SettingBinding* m_alertEnabled;
    SettingBinding* m_alertSecondsSetting;
    QCheckBox* m_alertOn;
    QWidget* m_alertRow;
    QSpinBox* m_alertSeconds;
    QWidget* m_delayRow;
    QLineEdit* m_delayField;
    QSpinBox* m_delayStepper;
};

}  // namespace corvallet
