#pragma once

#include "model/AppStateTypes.h"
#include "ui/mainwindow/ProjectBadge.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace corvallet {

class PlayerManager;

// The toolbar's leading block: the wordmark with its status lamp (red while
// a take records, green while a recording plays in playback, grey
// otherwise), and the project badge lined up under the wordmark.
class ToolbarIdentityBlock : public QWidget {
    Q_OBJECT

public:
    // The player may be null (no playback engine: the lamp is never green).
    ToolbarIdentityBlock(AppState& appState, ProjectManager& project, PlayerManager* player,
                         ProjectBadge::Commands commands, QWidget* parent = nullptr);

    static QColor lampColour(bool isRecording, AppMode mode, bool isPlaying);
    QColor lampColour() const;
    ProjectBadge* badge() const { return m_badge; }
    // Where the lamp and the wordmark are drawn.
    QRect lampRect() const;
    QRect wordmarkRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeBadge();

    AppState& m_appState;
    QPointer<PlayerManager> m_player;
    ProjectBadge* m_badge;
};

}  // namespace corvallet
