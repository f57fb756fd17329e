#pragma once

#include "ui/environment/Environment.h"
#include "ui/preferences/GrandMA3PackCard.h"

#include <QDateTime>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace corvallet {

class ConsoleFireSettingsView;
class DisclosureGroup;
class NewFeatures;
class OSCManager;
class RefreshCoalescer;
class Scheduler;
class StatusDot;
class Ticker;
class ToggleSwitch;

// The lighting-console page for cue input over OSC from grandMA3 and ETC
// Eos desks: the cue input's switch and port, the grandMA3 sequence filter,
// whether the input listens, what arrived last and which console family is
// sending, then the console output settings and the two connection guides,
// whose steps quote this computer's addresses and the stored cue port. Every
// setting is the OSC manager's; the page holds only the port text being
// typed, refilled each time the page comes on screen.
class OSCInLightingTab : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // Ticks of the age texts; none: the main thread's.
        Scheduler* scheduler = nullptr;
        // The date ages are measured against; none: the current time.
        std::function<QDateTime()> now;
        // This computer's addresses on one line; none: ipv4AddressSummary().
        std::function<QString()> addresses;
        NewFeatures* features = nullptr;
        // The macro pack card's drives, installer and home folder.
        GrandMA3PackCard::Options pack;
    };

    static QString categoryTitle() { return QStringLiteral("grandMA3 / Eos"); }

    // `env.oscManager` must be set.
    explicit OSCInLightingTab(const Environment& env, QWidget* parent = nullptr);
    OSCInLightingTab(const Environment& env, Options options, QWidget* parent = nullptr);
    ~OSCInLightingTab() override;

    // A console family is sending while its last cue is under five minutes old
    // (a time ahead of `now` counts too).
    static bool isActive(const std::optional<QDateTime>& lastCue, const QDateTime& now);
    static QStringList ma3GuideSteps(const QString& addresses, quint16 port);
    static QStringList eosGuideSteps(const QString& addresses, quint16 port);

    void applyPort();
    void clearSequences();

    ToggleSwitch* cueInputSwitch() const { return m_enable; }
    StatusDot* statusDot() const { return m_dot; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* addressLabel() const { return m_addresses; }
    QLineEdit* portField() const { return m_port; }
    QPushButton* applyButton() const { return m_apply; }
    QComboBox* sequencePicker() const { return m_sequence; }
    QPushButton* clearButton() const { return m_clear; }
    QLabel* problemLabel() const { return m_problem; }
    QWidget* lastReceivedBlock() const { return m_lastBlock; }
    QLabel* lastReceivedAge() const { return m_lastAge; }
    QLabel* lastReceivedText() const { return m_lastText; }
    // 0: GrandMA3, 1: ETC Eos.
    QLabel* activityState(int row) const { return m_rows[row].state; }
    QLabel* activityAge(int row) const { return m_rows[row].age; }
    StatusDot* activityDot(int row) const { return m_rows[row].dot; }
    ConsoleFireSettingsView* consoleFireSettings() const { return m_fire; }
    GrandMA3PackCard* packCard() const { return m_pack; }
    DisclosureGroup* ma3Guide() const { return m_ma3Guide; }
    DisclosureGroup* eosGuide() const { return m_eosGuide; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct ActivityRow {
        StatusDot* dot = nullptr;
        QLabel* state = nullptr;
        QLabel* bullet = nullptr;
        QLabel* age = nullptr;
    };

    void refresh();
    void refreshAges();
    void refreshActivity();
    void refreshAddresses();
    void refreshGuides(const QString& addresses);
    void setEnabledByUser(bool on);
    QDateTime now() const;
    ActivityRow addActivityRow(QWidget* card, const QString& name, const QColor& color, const QString& detail);

    OSCManager& m_osc;
    Options m_options;
    ToggleSwitch* m_enable = nullptr;
    StatusDot* m_dot = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_addresses = nullptr;
    QLineEdit* m_port = nullptr;
    QPushButton* m_apply = nullptr;
    QComboBox* m_sequence = nullptr;
    QPushButton* m_clear = nullptr;
    QLabel* m_problem = nullptr;
    QWidget* m_lastDivider = nullptr;
    QWidget* m_lastBlock = nullptr;
    QLabel* m_lastAge = nullptr;
    QLabel* m_lastText = nullptr;
    ActivityRow m_rows[2];
    ConsoleFireSettingsView* m_fire = nullptr;
    GrandMA3PackCard* m_pack = nullptr;
    DisclosureGroup* m_ma3Guide = nullptr;
    DisclosureGroup* m_eosGuide = nullptr;
    QScrollArea* m_scroll = nullptr;
    QString m_guideKey;
    Ticker* m_lastTicker = nullptr;
    Ticker* m_activityTicker = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
