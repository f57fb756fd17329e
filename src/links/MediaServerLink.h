#pragma once

#include <QObject>
#include <QString>

namespace corvallet {

class UserDefaults;

// What the media-server links (disguise, Millumin, Pixera) keep alike: whether
// the link is on, the port it listens on for OSC, and the host and port it
// fires recorded cues back to, each stored under the link's own key as it is
// written. A port outside 1...65535 (stored or written) is taken as the link's
// default.
class MediaServerLink : public QObject {
    Q_OBJECT

public:
    struct Keys {
        const char* enabled;
        const char* listenPort;
        const char* host;
        const char* sendPort;
        quint16 defaultListenPort;
        quint16 defaultSendPort;
    };

    bool enabled() const { return m_enabled; }
    void setEnabled(bool value);
    quint16 listenPort() const { return m_listenPort; }
    void setListenPort(int value);
    QString host() const { return m_host; }
    void setHost(const QString& value);
    quint16 sendPort() const { return m_sendPort; }
    void setSendPort(int value);

signals:
    // `enabled` was written with a new value, from any caller.
    void enabledChanged();

protected:
    // Reads the settings back from `defaults`, which must outlive this.
    MediaServerLink(Keys keys, UserDefaults& defaults, QObject* parent);

    // After the host or the send port was written: what was sent to the old
    // target no longer applies.
    virtual void sendTargetChanged() {}
    // After the host was written (and sendTargetChanged).
    virtual void hostChanged() {}

private:
    quint16 portOrDefault(qint64 value, quint16 fallback) const;

    Keys m_keys;
    UserDefaults& m_defaults;
    bool m_enabled = false;
    quint16 m_listenPort = 0;
    QString m_host;
    quint16 m_sendPort = 0;
};

}  // namespace corvallet
