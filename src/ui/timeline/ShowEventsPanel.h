#pragma once

#include "model/NoteEvent.h"
#include "model/ShowEvent.h"

#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace corvallet {

// What a host hands the show events panel; an absent callback hides the
// control that would call it.
struct ShowEventsPanelInputs {
    QList<ShowEvent> events;
    QList<NoteEvent> markers;  // markers, and cuepoints where the host lists them
    std::function<std::optional<double>(const NoteEvent&)> videoTimeForCuepoint;
    std::function<void(double time)> onSeek;
    std::function<void(const NoteEvent&)> onEditMarker;
    std::function<void(const QUuid&)> onDeleteMarker;
    std::function<void()> onAddMarker;
    std::function<void()> onAddCuepoint;
};

// One row of the panel: a show event, a marker or a cuepoint.
class ShowEventsRow : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor colour;
        QString symbol;  // empty for an event row
        QString badge;   // "SOURCE", "MARKER", "CUEPOINT 3"
        QColor badgeColour;
        QString title;
        QString detail;
        QString time;
        bool dimmed = false;
        QString help;
    };
    ShowEventsRow(Look look, QWidget* parent = nullptr);
    const Look& look() const { return m_look; }

    std::function<void()> onClick;
    // Context menu items (title, symbol, destructive, action); none: no menu.
    struct MenuItem {
        QString title;
        QString symbol;
        bool destructive = false;
        std::function<void()> action;
    };
    QList<MenuItem> menu;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    Look m_look;
};

// The take's show events, markers and cuepoints beside the player, in time
// order, with the cuepoints this take did not record listed apart and dimmed.
// It keeps no state: every setInputs rebuilds it from the values handed in.
class ShowEventsPanel : public QWidget {
    Q_OBJECT
public:
    explicit ShowEventsPanel(ShowEventsPanelInputs inputs = {}, QWidget* parent = nullptr);
    void setInputs(ShowEventsPanelInputs inputs);
    const ShowEventsPanelInputs& inputs() const { return m_in; }

    // For hosts and tests: what is shown.
    QList<ShowEventsRow*> rows() const { return m_rows; }
    QList<ShowEventsRow*> unrecordedRows() const { return m_unrecordedRows; }
    QString countText() const;
    bool showsEmptyState() const;
    QToolButton* addMenuButton() const { return m_addButton; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();
    ShowEventsRow* markerRow(const NoteEvent& note, int number, bool unrecorded);

    ShowEventsPanelInputs m_in;
    QLabel* m_count = nullptr;
    QToolButton* m_addButton = nullptr;
    QWidget* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_list = nullptr;
    QList<ShowEventsRow*> m_rows;
    QList<ShowEventsRow*> m_unrecordedRows;
};

}  // namespace corvallet
