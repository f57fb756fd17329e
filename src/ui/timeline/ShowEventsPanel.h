#pragma once

#include "model/NoteEvent.h"
#include "model/ShowEvent.h"

#include <QColor>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QStandardItemModel;
class QToolButton;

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

// One line of the panel's list: a show event, a marker or cuepoint, or the
// heading and the note of the not-recorded section.
struct ShowEventsRow {
    enum class Kind { event, marker, sectionHeader, sectionNote };
    Kind kind = Kind::event;
    QString id;  // "e-<UUID>" / "m-<UUID>" in the main list, the note id below
    QColor colour;
    QString symbol;  // marker and cuepoint rows
    QString badge;   // "SOURCE", "MARKER", "CUEPOINT 3"
    QColor badgeColour;
    QString title;
    QString detail;
    QString time;
    bool dimmed = false;  // a cuepoint this take did not record
    QString help;
    std::function<void()> onClick;  // none: a click does nothing
    struct MenuItem {
        QString title;
        QString symbol;
        bool destructive = false;
        std::function<void()> action;
    };
    QList<MenuItem> menu;
};

// The take's show events, markers and cuepoints beside the player, in time
// order, with the cuepoints this take did not record listed apart and dimmed.
// It keeps no state: every setInputs rebuilds it from the values handed in.
// The list is a QListView painted by a delegate, so only the rows in view
// are drawn however many the take holds.
class ShowEventsPanel : public QWidget {
    Q_OBJECT
public:
    explicit ShowEventsPanel(ShowEventsPanelInputs inputs = {}, QWidget* parent = nullptr);
    void setInputs(ShowEventsPanelInputs inputs);
    const ShowEventsPanelInputs& inputs() const { return m_in; }

    // The main list's rows and the not-recorded section's cuepoint rows.
    QList<ShowEventsRow> rows() const;
    QList<ShowEventsRow> unrecordedRows() const;
    QString countText() const;
    bool showsEmptyState() const;
    QToolButton* addMenuButton() const { return m_addButton; }
    QListView* listView() const { return m_view; }
    // The list line of a main-list row, for pointer tests.
    int lineOfRow(int row) const;

private:
    ShowEventsRow markerRow(const NoteEvent& note, int number, bool unrecorded);
    void rebuild();
    void showMenu(const QPoint& at);

    ShowEventsPanelInputs m_in;
    QList<ShowEventsRow> m_lines;
    QLabel* m_count = nullptr;
    QToolButton* m_addButton = nullptr;
    QWidget* m_empty = nullptr;
    QListView* m_view = nullptr;
    QStandardItemModel* m_model = nullptr;
};

}  // namespace corvallet
