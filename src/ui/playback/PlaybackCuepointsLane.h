#pragma once

#include "playback/CuepointLaneModel.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace corvallet {

class PlaybackView;
class RowList;

// The cuepoints lane of the Cues tab: a header (the drop button while a
// recording is ready, the count), the cuepoints in playback order with their
// numbers, names, fades and timecodes, and apart, dimmed, those whose
// timecode this take never ran. Double click renames in place (Return keeps,
// Escape drops); a click on a placed row seeks; the context menu edits (while
// ready) or deletes. Nothing is cached: the rows come from the cue manager at
// every refresh.
class PlaybackCuepointsLane : public QWidget {
    Q_OBJECT

public:
    explicit PlaybackCuepointsLane(PlaybackView& view, QWidget* parent = nullptr);

    void refresh();

    const CuepointLaneModel& model() const { return m_model; }
    const CuepointLaneModel::Rows& shownRows() const { return m_rows; }
    QToolButton* dropButton() const { return m_drop; }
    QLabel* countLabel() const { return m_count; }
    // The cuepoint export menu (none without its link).
    QWidget* exportMenu() const { return m_exportMenu; }
    RowList* list() const { return m_list; }
    // The section header over the cuepoints not in this recording (none
    // while every cuepoint is placed).
    QWidget* notInRecordingHeader() const;
    QWidget* rowWidget(const QUuid& id) const;
    QLineEdit* renameField() const;
    QStringList menuTitles(const QUuid& id) const;

    // The row gestures (what the mouse and the menu do).
    void clickRow(const QUuid& id);
    void doubleClickRow(const QUuid& id);
    void commitRename();
    void cancelRename();
    void triggerMenu(const QUuid& id, const QString& title);

private:
    class Row;

    struct Entry {
        QString key;
        bool header = false;
        CuepointLaneModel::Row row;
    };
    std::optional<CuepointLaneModel::Row> rowOf(const QUuid& id) const;
    std::optional<NoteEvent> storedCuepoint(const QUuid& id) const;
    void contextMenuFor(const QUuid& id, const QPoint& globalPos);

    PlaybackView& m_view;
    CuepointLaneModel m_model;
    CuepointLaneModel::Rows m_rows;
    QList<Entry> m_entries;
    QToolButton* m_drop = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_exportMenu = nullptr;
    RowList* m_list = nullptr;
};

}  // namespace corvallet
