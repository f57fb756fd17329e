#pragma once

#include "foundation/Clock.h"

#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace corvallet {

class CorvalletLiveServer;

// The stage message the operator is sending to the stage displays, as a
// capsule on the rack panel: absent while there is none, entering with a
// fade when one appears (dropping into place and growing to full size, unless
// the user asked for less motion), dimming to 35 % and back every 0.46 s
// while the message flashes, each change eased in and out over 0.42 s. The
// text is shown as plain text, upper-cased.
class RackStageMessagePill : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFlashInterval{460};

    explicit RackStageMessagePill(CorvalletLiveServer& server, Scheduler* scheduler = nullptr, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    QColor textColor() const { return m_color; }
    bool isFlashing() const { return m_flashes; }
    bool flashPhase() const { return m_flashPhase; }
    // 1, or 0.35 in the dim half of a flash.
    double shownOpacity() const;
    bool hasAppeared() const { return m_appeared; }
    // The flash's opacity as drawn now (eased towards shownOpacity) and the
    // entrance's progress (0 entering, 1 in place).
    double drawnFlashOpacity() const { return m_flashShown; }
    double entranceProgress() const { return m_entranceProgress; }
    QVariantAnimation* flashFade() const { return m_flashFade; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void scheduleFlash(quint64 generation);
    void easeFlashTo(double opacity);

    CorvalletLiveServer& m_server;
    Scheduler* m_scheduler;
    QString m_text;
    QColor m_color = Qt::white;
    bool m_flashes = false;
    bool m_flashPhase = false;
    bool m_appeared = false;
    QString m_identity;
    quint64 m_flashGeneration = 0;
    DelayedWork m_flashTask;
    QVariantAnimation* m_entrance = nullptr;
    double m_entranceProgress = 0;
    QVariantAnimation* m_flashFade = nullptr;
    double m_flashShown = 1.0;
};

}  // namespace corvallet
