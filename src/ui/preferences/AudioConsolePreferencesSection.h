#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvallet {

class AudioConsoleManager;
class DeviceCardHeader;
class ToggleSwitch;

// The card of the audio console link that captures scene recalls: its
// switch, status, console type, address and port, "Apply & Reconnect" and
// the lines the console sent last. The address and port reach the link on
// Return or "Apply & Reconnect" only, so a half-typed address is never
// connected to.
class AudioConsolePreferencesSection : public QWidget {
    Q_OBJECT

public:
    AudioConsolePreferencesSection(AudioConsoleManager* console, QColor tint, QWidget* parent = nullptr);

    // A port as typed: an optional sign and ASCII digits, 0 to 65535; anything else is 0 (the default port).
    static quint16 portFromText(const QString& text);
    // The console picker's entries from a set of names: empty names left
    // out, the rest in ascending order, each once.
    static QStringList consoleChoices(const QStringList& names);

    void loadFields();
    void applyHost();
    void applyPort();
    void applyAndReconnect();

    QString statusText() const;
    QString helpText() const;
    QString lastText() const;
    ToggleSwitch* enableSwitch() const { return m_switch; }
    QComboBox* typePicker() const { return m_type; }
    QLineEdit* hostField() const { return m_host; }
    QLineEdit* portField() const { return m_port; }
    QPushButton* applyButton() const { return m_apply; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    QPointer<AudioConsoleManager> m_console;
    QColor m_tint;
    ToggleSwitch* m_switch = nullptr;
    DeviceCardHeader* m_header = nullptr;
    QComboBox* m_type = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QPushButton* m_apply = nullptr;
    QLabel* m_help = nullptr;
    QLabel* m_last = nullptr;
};

// The "Yamaha" page of the audio consoles: the card in a scrolling column.
class AudioConsolesPreferencesTab : public QWidget {
    Q_OBJECT

public:
    explicit AudioConsolesPreferencesTab(AudioConsoleManager* console, QWidget* parent = nullptr);
    AudioConsolePreferencesSection* section() const { return m_section; }

private:
    AudioConsolePreferencesSection* m_section = nullptr;
};

}  // namespace corvallet
