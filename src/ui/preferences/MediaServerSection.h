#pragma once

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

class DeviceCardHeader;
class ToggleSwitch;

// The card shape the media-server links share (Millumin, Pixera, disguise):
// a header with the link's symbol, title, caption, switch and status line;
// a settings block of labelled rows; the always shown setup guide at the
// foot. The card is outlined in its tint; the sections fill it in.
//
// The three fields every such link has (the port its feedback arrives on,
// its address and its OSC input port) hold what is typed: Return stores a
// field, "Apply & Restart" stores them all and restarts the link; they are
// filled from the link each time the card comes on screen (not when a
// minimised window comes back).
class MediaServerSection : public QWidget {
    Q_OBJECT

public:
    // The link's three settings and its restart (stop, then listen again
    // while it is on).
    struct Link {
        std::function<quint16()> listenPort;
        std::function<void(int)> setListenPort;
        std::function<QString()> host;
        std::function<void(const QString&)> setHost;
        std::function<quint16()> sendPort;
        std::function<void(int)> setSendPort;
        std::function<void()> restart;
        // Calls `then` (in `context`) each time the link's `enabled` changes.
        std::function<void(QObject* context, std::function<void()> then)> followEnabled;
    };
    // The link of a manager with listenPort, host, sendPort, their setters
    // and restart() (which stops first and listens again while it is on).
    template <typename M>
    static Link linkOf(M* manager)
    {
        QPointer<M> m(manager);
        Link link;
        link.listenPort = [m] { return m ? m->listenPort() : quint16(0); };
        link.setListenPort = [m](int port) {
            if (m)
                m->setListenPort(port);
        };
        link.host = [m] { return m ? m->host() : QString(); };
        link.setHost = [m](const QString& host) {
            if (m)
                m->setHost(host);
        };
        link.sendPort = [m] { return m ? m->sendPort() : quint16(0); };
        link.setSendPort = [m](int port) {
            if (m)
                m->setSendPort(port);
        };
        link.restart = [m] {
            if (m)
                m->restart();
        };
        link.followEnabled = [m](QObject* context, std::function<void()> then) {
            if (m)
                QObject::connect(m.data(), &M::enabledChanged, context, std::move(then));
        };
        return link;
    }

    MediaServerSection(const QString& name, const QString& symbol, const QString& title, const QString& caption, QColor tint,
                       QWidget* parent = nullptr);

    // A port as typed, untrimmed: digits with one optional "+", 1 to 65535.
    static std::optional<quint16> portFromText(const QString& text);
    // An address as typed, without the spaces and tabs around it (line
    // breaks are kept).
    static QString trimmedHost(const QString& text);

    QColor tint() const { return m_tint; }
    DeviceCardHeader* header() const { return m_header; }
    ToggleSwitch* linkSwitch() const;
    QLabel* statusText() const;
    QLabel* trailingText() const { return m_trailing; }
    QLabel* lastMessageText() const { return m_lastMessage; }
    QPushButton* applyButton() const { return m_apply; }
    QList<QLabel*> guideSteps() const { return m_steps; }
    QVBoxLayout* settings() const { return m_settings; }
    QLineEdit* portField() const { return m_port; }
    QLineEdit* hostField() const { return m_host; }
    QLineEdit* sendPortField() const { return m_sendPort; }

    virtual void loadFields();
    void applyListenPort();
    void applyHostAndSendPort();
    void applyAndRestart();

protected:
    // The three fields, in the settings block, bound to `link`.
    void addLinkFields(Link link, const QString& listenPlaceholder, const QString& listenHint, const QString& hostLabel,
                       const QString& sendPlaceholder, const QString& sendHint);
    void restartLink();
    // Shows the link's state again.
    virtual void refresh() = 0;
    // A change of `enabled` from the switch or from anywhere else: the link
    // restarts while the card is on screen after its first showing.
    void enabledDidChange();
    void showEvent(QShowEvent* event) override;

    // A labelled row of the settings block; the control is added by the caller.
    QHBoxLayout* addRow(const QString& label);
    // A monospaced field in a row, 80 wide for ports, at most 160 for addresses,
    // with an optional hint after it.
    QLineEdit* addField(const QString& label, const QString& placeholder, bool port, const QString& hint = {});
    QPushButton* addApplyButton();
    // The "Last: " line, hidden while the message is empty.
    void addLastMessageLine();
    void setLastMessage(const QString& message);
    void addGuide(const QString& heading, int steps);
    void setGuideStep(int index, const QString& text);
    // The status line: the dot in the tint while listening, the text in the
    // tint then, otherwise secondary; "·" and `trailing` after it when given.
    void setStatus(bool listening, const QString& text, const QString& trailing);
    // The switch, the Apply button and the status line as the link of
    // `manager` (one with enabled, isListening and statusMessage) stands:
    // its status message while it listens or is on, "Disabled" otherwise,
    // with `trailing` after it.
    template <typename M>
    void showLinkState(const M& manager, const QString& trailing)
    {
        showLinkState(manager.enabled(), manager.isListening(), manager.statusMessage(), trailing);
    }

private:
    void showLinkState(bool enabled, bool listening, const QString& statusMessage, const QString& trailing);

    Link m_link;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_sendPort = nullptr;
    QColor m_tint;
    DeviceCardHeader* m_header = nullptr;
    QVBoxLayout* m_column = nullptr;
    QVBoxLayout* m_settings = nullptr;
    QLabel* m_separator = nullptr;
    QLabel* m_trailing = nullptr;
    QLabel* m_lastMessage = nullptr;
    QPushButton* m_apply = nullptr;
    QList<QLabel*> m_steps;
    bool m_shownOnce = false;
};

}  // namespace corvallet
