#pragma once

#include "ui/environment/Environment.h"

#include <QWidget>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;

namespace corvallet {

class NDISendManager;
class RefreshCoalescer;
class SettingBinding;
class StatusDot;
class ToggleSwitch;

// The "NDI Output" tab: what the NDI sender sends (the output, sound, the
// stage message), the name it announces, and its start and stop. The
// sender's own settings are written through its setters, which store them;
// the source name is a stored setting of this tab, read at each start.
//
// Shows one of three states of the sender: runtime missing (a notice only),
// idle and sending.
class NDISendPreferencesTab : public QWidget {
    Q_OBJECT

public:
    static QString tabIdentifier() { return QStringLiteral("NDISend"); }
    static QString tabTitle() { return QStringLiteral("NDI Output"); }
    static QString tabSymbol() { return QStringLiteral("play.display"); }
    static QString searchWords() { return QStringLiteral("ndi send output stream tally program"); }

    NDISendPreferencesTab(Environment& env, QWidget* parent = nullptr);
    ~NDISendPreferencesTab() override;

    // For tests and the window's search.
    QWidget* controls() const { return m_controls; }
    QWidget* missingNotice() const { return m_missing; }
    QRadioButton* outputButton(int index) const;
    ToggleSwitch* audioSwitch() const { return m_audio; }
    ToggleSwitch* messagesSwitch() const { return m_messages; }
    QLineEdit* nameField() const { return m_name; }
    StatusDot* statusDot() const { return m_dot; }
    QLabel* statusText() const { return m_status; }
    QPushButton* startStopButton() const { return m_button; }
    QLabel* errorText() const { return m_error; }

private:
    void refresh();
    void startOrStop();

    NDISendManager& m_sender;
    SettingBinding* m_sourceName = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_controls = nullptr;
    QWidget* m_missing = nullptr;
    QButtonGroup* m_outputs = nullptr;
    ToggleSwitch* m_audio = nullptr;
    ToggleSwitch* m_messages = nullptr;
    QLineEdit* m_name = nullptr;
    StatusDot* m_dot = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_button = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_error = nullptr;
};

}  // namespace corvallet
