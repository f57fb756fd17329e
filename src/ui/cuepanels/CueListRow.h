#pragma once

#include "cues/CueListRowModel.h"
#include "ui/cuepanels/CueListDecorations.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QToolButton;

namespace corvallet {

class Scheduler;
class Ticker;

// One cue of the cue list, 74 high (96 with the section divider above it):
// its title, label, progress, page and timecode lines, the header's duration,
// track chip, section chip and source badge, and while hovered or active the
// fire-back buttons and the jump button. A click anywhere else jumps. It
// flashes when its cue becomes active and shoots a small ball from the last
// fire-back button when one is pressed (or, with Follow Show on, when its cue
// is reached). Labels from consoles and servers are drawn as plain text.
// Timers run on the given Scheduler (the main thread's by default).
class CueListRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 74;
    static constexpr int kDividerHeight = 22;

    struct Callbacks {
        std::function<void()> onJump;
        std::function<void()> onGoToCueConsole;
        std::function<void()> onFireQLabCue;
        std::function<void()> onFireMilluminCue;
        std::function<void()> onFirePixeraCue;
        std::function<void()> onFireDisguiseCue;
    };

    explicit CueListRow(Scheduler* scheduler = nullptr, QWidget* parent = nullptr);
    ~CueListRow() override;

    // Takes the row's inputs; redraws only when they differ by the row
    // equality (callbacks are always taken). True when it redrew.
    bool setRow(const CueListRowModel::Inputs& inputs, Callbacks callbacks);
    const CueListRowModel::Inputs& inputs() const { return m_inputs; }
    // The section divider above the row (none: no divider).
    void setDivider(const std::optional<QString>& sectionName);
    // Starts the landing when `landing.landed` is false; a landed row never replays it.
    void setLanding(const CueLanding& landing);
    void setContextAction(const QString& title, std::function<void()> action);

    // What the row shows, for tests and accessibility.
    QStringList textLines() const;
    bool flashHighlight() const { return m_flashHighlight; }
    bool isHovering() const { return m_hovering; }
    int cannonBallCount() const { return int(m_balls.size()); }
    QColor backgroundColor() const;
    double glow() const;
    bool isLanded() const;
    QList<QToolButton*> actionButtons() const { return m_buttons; }
    bool actionsVisible() const;
    std::optional<QString> divider() const { return m_divider; }
    QString contextActionTitle() const { return m_contextTitle; }

    // A user shot: a ball from the cannon mouth (a fire-back button ran).
    void fireCannon();
    void setHovering(bool hovering);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Ball {
        QUuid id;
        QPointF origin;
        bool followShot = false;
        std::chrono::nanoseconds launchedAt{0};
    };

    void activeChanged();
    void launch(const QPointF& origin, bool followShot);
    void rebuildButtons();
    void layoutButtons();
    QPointF cannonMouth() const;
    double secondsSince(std::chrono::nanoseconds t) const;
    void updateAnimating();
    QRectF contentRect() const;

    Scheduler* m_scheduler;
    CueListRowModel::Inputs m_inputs;
    bool m_hasInputs = false;
    Callbacks m_callbacks;
    std::optional<QString> m_divider;
    QList<QToolButton*> m_buttons;
    QList<CueListRowModel::Button> m_buttonKinds;
    bool m_hovering = false;
    bool m_flashHighlight = false;
    std::optional<std::chrono::nanoseconds> m_flashFadeFrom;
    quint64 m_flashGeneration = 0;
    QList<Ball> m_balls;
    CueLanding m_landing;
    std::optional<std::chrono::nanoseconds> m_landingFrom;
    Ticker* m_animation = nullptr;
    QString m_contextTitle;
    std::function<void()> m_contextAction;
};

}  // namespace corvallet
