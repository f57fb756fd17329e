#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace corvallet {

// Which session groups of the library lists the user opened, one set for the
// whole run (never saved: every group starts folded after a launch). Lists
// prefix their group ids ("project|", "other|", "timecode|") so they never
// collide. Main thread only.
class LibraryTakeGroupState : public QObject {
    Q_OBJECT

public:
    static LibraryTakeGroupState& shared();

    bool isOpen(const QString& id) const { return m_expanded.contains(id); }
    const QSet<QString>& expanded() const { return m_expanded; }
    void toggle(const QString& id);
    void setOpen(const QString& id, bool open);

    // Whether a group shows its takes: a search or selection keeps every group
    // open without touching what the user chose.
    bool isExpanded(const QString& id, bool forceExpanded, bool picking) const
    {
        return forceExpanded || picking || isOpen(id);
    }

signals:
    void expandedChanged(const QString& id);

private:
    QSet<QString> m_expanded;
};

}  // namespace corvallet
