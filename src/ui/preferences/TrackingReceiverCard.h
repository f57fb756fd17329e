#pragma once

#include <QColor>
#include <QGroupBox>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace corvallet {

class StatusDot;
class ToggleSwitch;

// One tracking receiver's card on the tracking settings page: its switch, its
// multicast group and port, a status dot with a short text and, for a
// PosiStageNet source, the source's name and tracker count. The card edits
// the receiver's settings directly (the receiver stores and applies them)
// and keeps no copy of its own.
class TrackingReceiverCard : public QGroupBox {
    Q_OBJECT

public:
    // How the card reaches its receiver.
    struct Receiver {
        std::function<bool()> enabled;
        std::function<void(bool)> setEnabled;
        std::function<QString()> group;
        std::function<void(const QString&)> setGroup;
        std::function<quint16()> port;
        std::function<void(quint16)> setPort;
        std::function<bool()> listening;
        std::function<bool()> receiving;
        // The PosiStageNet card shows no error text (a failed start reads "Off").
        std::function<QString()> error;
        // "Source: <name>, <n> trackers" or empty.
        std::function<QString()> sourceLine;
        // Calls the given refresh whenever the receiver publishes a change.
        std::function<void(QObject* context, std::function<void()>)> observe;
    };

    TrackingReceiverCard(const QString& title, const QString& toggleText, Receiver receiver, QWidget* parent = nullptr);

    // The port a field's text gives: its numeric characters, read as a
    // decimal 16-bit port; none for nothing, 0, above 65535 or digits
    // other than 0 to 9.
    static std::optional<quint16> portFromText(const QString& text);
    // The dot's colour and text: error (red), receiving (green), listening
    // (orange), else off (gray).
    static std::pair<QColor, QString> status(bool listening, bool receiving, const QString& error);

    ToggleSwitch* toggle() const { return m_toggle; }
    QLineEdit* groupField() const { return m_group; }
    QLineEdit* portField() const { return m_port; }
    QLabel* statusText() const { return m_statusText; }
    StatusDot* statusDot() const { return m_dot; }
    QLabel* sourceLabel() const { return m_source; }

    void refresh();

private:
    Receiver m_receiver;
    ToggleSwitch* m_toggle = nullptr;
    QLineEdit* m_group = nullptr;
    QLineEdit* m_port = nullptr;
    StatusDot* m_dot = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_source = nullptr;
};

}  // namespace corvallet
