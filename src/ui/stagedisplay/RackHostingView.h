#pragma once

#include <QWidget>

class QEvent;

namespace corvallet {

// Holds the rack panel's content filling the window and logs every press and
// pen contact on the panel (category "rack.touch"), whichever child takes
// it, before passing it on: touch panels in racks are flaky, and the log
// shows what reached the application.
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
    const QEvent* m_lastLogged = nullptr;
};

}  // namespace corvallet
