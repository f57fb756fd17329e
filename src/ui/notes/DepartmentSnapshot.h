#pragma once

#include "model/NoteCategory.h"

#include <QColor>
#include <QMap>
#include <QString>

#include <optional>

namespace corvallet {

struct SidecarData;

// The department labels, colours and icon names as they were when a recording
// was made: three tables from department id (the raw value) to text, fixed
// once made. A recording reviewed later shows its departments through them,
// whatever the project has changed since.
class DepartmentSnapshot {
public:
    DepartmentSnapshot(QMap<QString, QString> labels, QMap<QString, QString> colors, QMap<QString, QString> icons);

    // A recording's stored tables: none when all three are absent, else a
    // snapshot with empty tables for the absent ones.
    static std::optional<DepartmentSnapshot> fromOverrides(const std::optional<QMap<QString, QString>>& labels,
                                                           const std::optional<QMap<QString, QString>>& colors,
                                                           const std::optional<QMap<QString, QString>>& icons);
    // The tables in effect now: twelve labels, colour texts and icon names
    // from the open project's choices and the defaults.
    static DepartmentSnapshot inEffect();
    // A recording's snapshot as its sidecar stores it; none without tables.
    static std::optional<DepartmentSnapshot> of(const SidecarData& sidecar);

    const QMap<QString, QString>& labels() const { return m_labels; }
    const QMap<QString, QString>& colors() const { return m_colors; }
    const QMap<QString, QString>& icons() const { return m_icons; }

    QString label(NoteCategory category) const;
    QColor color(NoteCategory category) const;
    QString iconName(NoteCategory category) const;

    // Puts the three tables into a new recording's sidecar.
    void storeIn(SidecarData& sidecar) const;

    bool operator==(const DepartmentSnapshot&) const = default;

private:
    QMap<QString, QString> m_labels;
    QMap<QString, QString> m_colors;
    QMap<QString, QString> m_icons;
};

}  // namespace corvallet
