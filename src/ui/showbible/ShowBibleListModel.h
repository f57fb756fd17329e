#pragma once

#include "cloudnotes/NotesCloudNoteCodec.h"
#include "model/ShowBibleEntry.h"
#include "showbible/OutstandingGroup.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvallet {

class ShowBibleModel;

// The show bible's sidebar as one flat list: section headers and rows of the
// loading section, the carried-over groups and the standing notes, so that
// a long bible is one list view with a painting delegate.
class ShowBibleListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum class Kind { loadingHeader, loadingRow, groupHeader, note, bibleHeader, entry };

    struct Row {
        Kind kind = Kind::entry;
        // groupHeader: the group; note: the note; entry: the standing note.
        OutstandingGroup group;
        OutstandingBibleNote note;
        ShowBibleEntry entry;
        bool hasFile = false;
        // The selection tag: the note's or the entry's id.
        std::optional<QUuid> tag() const;
    };

    enum Roles { kindRole = Qt::UserRole + 1, tagRole };

    explicit ShowBibleListModel(ShowBibleModel& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const Row& row(int index) const { return m_rows.at(index); }
    int rowOf(const QUuid& tag) const;
    const QList<Row>& rows() const { return m_rows; }

    // Rebuilds the rows from the state (the list is reset).
    void rebuild();

    // The moment group headers' relative dates count from: the clock set
    // (tests set their own), else the current time.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

private:
    ShowBibleModel& m_state;
    std::function<QDateTime()> m_clock;
    QList<Row> m_rows;
};

}  // namespace corvallet
