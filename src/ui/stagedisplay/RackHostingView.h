#pragma once

#include <QPointF>
#include <QWidget>

class QEvent;

namespace corvallet {

// Holds the rack panel's content filling the window and logs every press and
// pen contact on the panel (category "rack.touch"), whichever child takes
// it, before passing it on: touch panels in racks are flaky, and the log
// shows what reached the application. A press on a touch target is left to
// the target's own line, so each press is logged once.
class RackHostingView : public QWidget {
    Q_OBJECT
public:
    explicit RackHostingView(QWidget* content, QWidget* parent = nullptr);
    ~RackHostingView() override;

    QWidget* content() const { return m_content; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_content;
    // The press last logged: passed up to the parents, a press arrives again
    // as a copy with the same time and place.
    quint64 m_lastTimestamp = 0;
    QPointF m_lastGlobal{-1, -1};
};

}  // namespace corvallet
