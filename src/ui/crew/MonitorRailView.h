#pragma once

#include <QWidget>

class QLabel;

namespace CorvalletKit {
class ChatStore;
class SessionStore;
}

namespace corvallet {

// The compact monitor: one line, "LX" and the cue, the show phase, a red
// dot while recording, the last chat line and the latency. The window
// floats above others while it is shown.
class MonitorRailView : public QWidget {
    Q_OBJECT

public:
    MonitorRailView(CorvalletKit::SessionStore& session, CorvalletKit::ChatStore& chat, QWidget* parent = nullptr);

    void refresh();

    QString cueText() const;
    QString phaseText() const;
    QString chatText() const;
    QString latencyText() const;

private:
    CorvalletKit::SessionStore& m_session;
    CorvalletKit::ChatStore& m_chat;
    QLabel* m_cue = nullptr;
    QLabel* m_phase = nullptr;
    QLabel* m_rec = nullptr;
    QLabel* m_chatLine = nullptr;
    QLabel* m_latency = nullptr;
};

}  // namespace corvallet
