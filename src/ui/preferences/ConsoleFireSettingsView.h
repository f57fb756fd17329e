#pragma once

#include "ui/environment/Environment.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvallet {

class DisclosureGroup;
class NewBadge;
class NewFeatures;
class OSCManager;
class RefreshCoalescer;
class SegmentedControl;
class ToggleSwitch;
class UserDefaults;

// The console output settings: whether recorded cues are fired back to the
// lighting console, which console the commands are formed for, where they
// go, the show-recording safety, the main-list prompt after a take and the
// fallback sequence or cue list, with the exact commands that would be sent
// now and a setup guide. Every setting is the OSC manager's (the main-list
// prompt the user defaults'); the view only holds the three number texts
// being typed, refilled from the manager each time it comes on screen.
class ConsoleFireSettingsView : public QWidget {
    Q_OBJECT

public:
    // `embedded`: a card for the host's scroll view; otherwise the card in a
    // scroll view of its own. `env.oscManager` must be set; `features` none:
    // NewFeatures::shared().
    ConsoleFireSettingsView(const Environment& env, bool embedded, QWidget* parent = nullptr,
                            NewFeatures* features = nullptr);

    // A sequence or cue list number as typed: ASCII digits after an optional
    // "+" or "-", at least 1; none otherwise.
    static std::optional<int> parseListNumber(const QString& text);

    void loadEditTexts();
    void applyConsolePort();
    void applyMA3Sequence();
    void applyEosCueList();
    void useDetectedHost();

    // The two preview lines for the console type and number given.
    static QStringList previewLines(bool eos, qint64 number);
    static QStringList setupSteps(bool eos);

    ToggleSwitch* enableSwitch() const { return m_enable; }
    QWidget* details() const { return m_details; }
    SegmentedControl* consolePicker() const { return m_console; }
    QLineEdit* hostField() const { return m_host; }
    QPushButton* useHostButton() const { return m_useHost; }
    QLineEdit* portField() const { return m_port; }
    QCheckBox* safetyBox() const { return m_safety; }
    QCheckBox* mainListBox() const { return m_mainList; }
    NewBadge* mainListBadge() const { return m_badge; }
    QWidget* ma3Block() const { return m_ma3Block; }
    QWidget* eosBlock() const { return m_eosBlock; }
    QCheckBox* ma3UseDetected() const { return m_ma3Detected; }
    QCheckBox* eosUseDetected() const { return m_eosDetected; }
    QLabel* ma3DetectedStatus() const { return m_ma3Status; }
    QLabel* eosDetectedStatus() const { return m_eosStatus; }
    QLineEdit* ma3SequenceField() const { return m_ma3Sequence; }
    QLineEdit* eosCueListField() const { return m_eosCueList; }
    QLabel* previewLine(int index) const { return index == 0 ? m_preview1 : m_preview2; }
    DisclosureGroup* setupGuide() const { return m_guide; }
    QWidget* guideSteps() const { return m_guideSteps; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    bool askMainList() const;

    OSCManager& m_osc;
    UserDefaults& m_defaults;
    NewFeatures& m_features;
    ToggleSwitch* m_enable = nullptr;
    QWidget* m_details = nullptr;
    SegmentedControl* m_console = nullptr;
    QLineEdit* m_host = nullptr;
    QPushButton* m_useHost = nullptr;
    QLineEdit* m_port = nullptr;
    QCheckBox* m_safety = nullptr;
    QCheckBox* m_mainList = nullptr;
    NewBadge* m_badge = nullptr;
    QWidget* m_ma3Block = nullptr;
    QWidget* m_eosBlock = nullptr;
    QCheckBox* m_ma3Detected = nullptr;
    QCheckBox* m_eosDetected = nullptr;
    QLabel* m_ma3Status = nullptr;
    QLabel* m_eosStatus = nullptr;
    QLineEdit* m_ma3Sequence = nullptr;
    QLineEdit* m_eosCueList = nullptr;
    QLabel* m_preview1 = nullptr;
    QLabel* m_preview2 = nullptr;
    DisclosureGroup* m_guide = nullptr;
    QWidget* m_guideSteps = nullptr;
    bool m_guideEos = false;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
