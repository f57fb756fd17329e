#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace corvallet {

class AlertCenter;

// The centre's current card over a whole host widget: a backdrop of black at
// 45 % that takes every click (and does nothing with it, so nothing under it
// can be clicked while a card is up), and the card centred on it, 400 wide:
// title, message and the card's buttons at the trailing edge, over a soft
// shadow. The next queued card replaces it once it is answered. The layer
// fades in and out over 0.15 s, eased in and out, keyed on the card (with
// motion on). While a card is up the host takes the keys: Return presses a
// card's "OK" (a card with actions has no default button).
class NoticeCardHost : public QWidget {
    Q_OBJECT

public:
    NoticeCardHost(AlertCenter& center, QWidget* host);

    // The panel of the card shown, null without one.
    QWidget* panel() const { return m_panel; }
    // The layer's opacity as drawn now (1 without a fade under way).
    double layerOpacity() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void placePanel();
    void fadeTo(double opacity);
    void dropLeavingPanel();

    QPointer<AlertCenter> m_center;
    QPointer<QWidget> m_panel;
    // The answered card while the layer fades out.
    QPointer<QWidget> m_leaving;
    QGraphicsOpacityEffect* m_fade = nullptr;
    QVariantAnimation* m_fading = nullptr;
    QUuid m_cardId;
};

}  // namespace corvallet
