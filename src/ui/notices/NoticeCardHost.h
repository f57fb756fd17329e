#pragma once

#include <QPointer>
#include <QWidget>

namespace corvallet {

class AlertCenter;

// The centre's current card over a whole host widget: a backdrop of black at
// 45 % that takes every click (and does nothing with it, so nothing under it
// can be clicked while a card is up), and the card centred on it, 400 wide:
// title, message and the card's buttons at the trailing edge. The next
// queued card replaces it once it is answered.
class NoticeCardHost : public QWidget {
    Q_OBJECT

public:
    NoticeCardHost(AlertCenter& center, QWidget* host);

    // The panel of the card shown, null without one.
    QWidget* panel() const { return m_panel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void rebuild();
    void placePanel();

    QPointer<AlertCenter> m_center;
    QPointer<QWidget> m_panel;
};

}  // namespace corvallet
