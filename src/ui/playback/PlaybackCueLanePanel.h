#pragma once

#include "playback/PlaybackCueLaneSetup.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QToolButton;

namespace corvallet {

class RowList;

// One cue lane of the Cues tab: the lane's cues, one row each (time, number,
// label, the running QLab progress and, where the lane offers it, a fire
// button), the lane's current cue highlighted and kept in view. A click jumps
// to the cue; the context menu jumps, fires, exports a clip around the cue or
// rebuilds the waveform, as the setup allows. The rows are rebuilt only when
// the setup changes.
class PlaybackCueLanePanel : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const CueEvent& cue)> onJump;
        std::function<void(PlaybackCueLaneSetup::Fire fire, const CueEvent& cue)> onFire;
        std::function<void(const CueEvent& cue)> onExportClip;
        std::function<void()> onRegenerateWaveform;
    };

    explicit PlaybackCueLanePanel(Actions actions, QWidget* parent = nullptr);

    void setSetup(const PlaybackCueLaneSetup& setup, const QHash<QString, double>& qlabProgress = {});
    const PlaybackCueLaneSetup& setup() const { return m_setup; }
    // How often the rows were rebuilt (an unchanged setup rebuilds nothing).
    int rebuildCount() const { return m_rebuilds; }

    RowList* rows() const { return m_rows; }
    int rowCount() const;
    // The fire button of a row (none when the row offers no fire action).
    QToolButton* fireButton(int row) const;
    QWidget* rowWidget(int row) const;
    // The actions of a row's context menu, by title.
    QStringList menuTitles(int row) const;
    void triggerMenu(int row, const QString& title);
    void clickRow(int row);

private:
    class Row;

    void rebuild();
    void applyHighlight();
    struct MenuEntry {
        QString title;
        std::function<void()> run;
    };
    QList<MenuEntry> menuFor(const CueEvent& cue) const;

    Actions m_actions;
    PlaybackCueLaneSetup m_setup;
    bool m_hasSetup = false;
    QHash<QString, double> m_progress;
    RowList* m_rows = nullptr;
    int m_rebuilds = 0;
};

}  // namespace corvallet
