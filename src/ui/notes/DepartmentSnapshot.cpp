/*
 * Holds one set of department tables and answers lookups through the shared resolver functions,
 * which decide what happens when an entry is missing. The tables come from a sidecar or from what
 * is in effect now. storeIn() writes all three, so of() on the same sidecar then gives an equal
 * snapshot.
 */
#include "ui/notes/DepartmentSnapshot.h"

#include "model/SidecarData.h"
#include "ui/notes/DepartmentColors.h"

namespace corvallet {

DepartmentSnapshot::DepartmentSnapshot(QMap<QString, QString> labels, QMap<QString, QString> colors,
                                       QMap<QString, QString> icons)
    : m_labels(std::move(labels)), m_colors(std::move(colors)), m_icons(std::move(icons))
{
}

std::optional<DepartmentSnapshot> DepartmentSnapshot::fromOverrides(
    const std::optional<QMap<QString, QString>>& labels, const std::optional<QMap<QString, QString>>& colors,
    const std::optional<QMap<QString, QString>>& icons)
{
    // One table is enough: with labels alone, the colours and icons become empty tables.
    if (!labels && !colors && !icons)
        return std::nullopt;
    return DepartmentSnapshot(labels.value_or(QMap<QString, QString>{}), colors.value_or(QMap<QString, QString>{}),
                              icons.value_or(QMap<QString, QString>{}));
}

DepartmentSnapshot DepartmentSnapshot::inEffect()
{
    return DepartmentSnapshot(departmentLabelTable(), departmentColorTable(), departmentIconTable());
}

std::optional<DepartmentSnapshot> DepartmentSnapshot::of(const SidecarData& sidecar)
{
    return fromOverrides(sidecar.departmentLabels, sidecar.departmentColors, sidecar.departmentIcons);
}

QString DepartmentSnapshot::label(NoteCategory category) const
{
    return resolvedLabel(category, m_labels);
}

QColor DepartmentSnapshot::color(NoteCategory category) const
{
    // A colour that is missing or blank here falls back to the open project's present entry, so
    // only recorded colours stay fixed.
    return resolvedColor(category, m_colors);
}

QString DepartmentSnapshot::iconName(NoteCategory category) const
{
    return resolvedIconName(category, m_icons);
}

void DepartmentSnapshot::storeIn(SidecarData& sidecar) const
{
    // Empty tables are stored too and then count as present.
    sidecar.departmentLabels = m_labels;
    sidecar.departmentColors = m_colors;
    sidecar.departmentIcons = m_icons;
}

}  // namespace corvallet
