#pragma once

#include "model/ShowBibleEntry.h"
#include "ui/kit/AnimatedVisibility.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>

class QWidget;

namespace corvallet {

class LiveCuePanelTab;
class ProjectManager;

// Places the live cue list panel at the screen's trailing edge: docked (the
// picture makes room, a thin divider on the panel's leading edge) or floating
// over the picture with the hide tab beside it; while closed, the "CUES" tab
// overlapping the edge by 6. The panel's own content (the cue lanes) is given
// with setContent. The widgets are children of the host; the host lays them
// out with layoutIn on every resize.
class LiveCueListPanel : public QObject {
    Q_OBJECT

public:
    // What the screen hands the panel's content (the cue lanes view).
    struct Inputs {
        // The TimeWarp playhead as a time of the take; 0 without a buffer.
        std::function<double()> playheadNow;
        // A cue chosen in the panel: into TimeWarp and there.
        std::function<void(double time)> onSeek;
        std::function<void()> onClose;
        // The show bible entries of a cue.
        std::function<QList<ShowBibleEntry>(double time)> bibleEntries;
    };

    explicit LiveCueListPanel(QWidget* host);
    ~LiveCueListPanel() override;

    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    void setDocked(bool docked);
    bool isDocked() const { return m_docked; }
    // The cue lanes view; the panel keeps it as its child.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // Lays the region and the tab out along the trailing edge of `area`,
    // moved in by `floatingInset` (TimeWarp's side panel while floating).
    void layoutIn(const QRect& area, double floatingInset);

    LiveCuePanelTab* showTab() const { return m_showTab; }
    LiveCuePanelTab* hideTab() const { return m_hideTab; }
    QWidget* region() const { return m_region; }
    QWidget* panelFrame() const { return m_frame; }

    // The entries of `bible` whose cue lies within 0.001 of `time`.
    static QList<ShowBibleEntry> bibleEntriesAt(const QList<ShowBibleEntry>& bible, double time);

signals:
    // A tab asks for the panel open (true) or closed (false).
    void visibilityRequested(bool open);

private:
    class Frame;

    void applyState();

    QPointer<QWidget> m_host;
    QWidget* m_region = nullptr;
    QWidget* m_frame = nullptr;  // a Frame
    LiveCuePanelTab* m_showTab = nullptr;
    LiveCuePanelTab* m_hideTab = nullptr;
    QPointer<QWidget> m_content;
    AnimatedVisibility* m_regionVisibility = nullptr;
    QRect m_area;
    double m_inset = 0;
    bool m_open = false;
    bool m_docked = true;
};

}  // namespace corvallet
