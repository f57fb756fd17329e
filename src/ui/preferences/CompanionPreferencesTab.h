#pragma once

#include "ui/environment/Environment.h"
#include "ui/preferences/CompanionVariableLibrary.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QCheckBox;

namespace corvallet {

class AppLogManager;
class CompanionManager;
class OSCManager;

// Bitfocus Companion: variable polling over Companion's HTTP interface (for
// overlay text), the show state published back to Companion over OSC (for
// button feedback), and the variable library. Holds no setting of its own;
// every control writes a manager's property. Hosts and ports are written
// when their field's editing ends, never half-typed.
class CompanionPreferencesTab : public QWidget {
    Q_OBJECT

public:
    static QString tabTitle() { return QStringLiteral("Companion"); }

    // `env.companion` and `env.oscManager` must be set.
    CompanionPreferencesTab(const Environment& env, CompanionVariableLibrary::OverlayTexts overlayTexts = {},
                            QWidget* parent = nullptr);

    // Port text: an optional sign and ASCII digits, 1 to 65535; none otherwise.
    static std::optional<int> portFromText(const QString& text);
    // Poll interval text: an optional sign and ASCII digits, 50 up to the largest int; none otherwise.
    static std::optional<int> intervalFromText(const QString& text);
    // The log line written when publishing is switched on.
    static QString feedbackLogLine(int controlPort, const QString& host, int port);

    QString badgeText() const;
    QString statusText() const;
    QCheckBox* pollSwitch() const { return m_poll; }
    QLineEdit* hostField() const { return m_host; }
    QLineEdit* portField() const { return m_port; }
    QLineEdit* intervalField() const { return m_interval; }
    QCheckBox* feedbackSwitch() const { return m_feedback; }
    QLineEdit* feedbackHostField() const { return m_feedbackHost; }
    QLineEdit* feedbackPortField() const { return m_feedbackPort; }
    QWidget* pollFields() const { return m_pollFields; }
    QWidget* feedbackFields() const { return m_feedbackFields; }
    CompanionVariableLibrary* library() const { return m_library; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void loadFields();

    QPointer<CompanionManager> m_companion;
    QPointer<OSCManager> m_osc;
    QPointer<AppLogManager> m_log;
    QLabel* m_badgeDot = nullptr;
    QLabel* m_badge = nullptr;
    QCheckBox* m_poll = nullptr;
    QWidget* m_pollFields = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_interval = nullptr;
    QWidget* m_statusRow = nullptr;
    QLabel* m_statusDot = nullptr;
    QLabel* m_status = nullptr;
    QCheckBox* m_feedback = nullptr;
    QWidget* m_feedbackFields = nullptr;
    QLineEdit* m_feedbackHost = nullptr;
    QLineEdit* m_feedbackPort = nullptr;
    CompanionVariableLibrary* m_library = nullptr;
};

}  // namespace corvallet
