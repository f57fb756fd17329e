/*
 * Shows a list of safe zones with one editable row per zone and, beneath it, a take's recorded
 * violations. Zone data comes in through showZones and showViolations, which can be called again
 * and again. Edits, selection, deletion and seeking leave through the callbacks in m_actions, so
 * the pane changes no zone itself and shows a result when the next call brings it in. Rows are
 * matched to zones by id and kept between calls, so a refresh doesn't disturb a field being typed
 * in, whereas the violation list is rebuilt each time it is shown.
 */
#include "ui/stage/StageZonesPane.h"

#include "ui/kit/LayoutClearing.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

// Builds the fixed frame once, with two empty inner layouts that showZones and showViolations fill
// later. An action may be left unset: each handler tests its own before calling it, and the
// control then does nothing.
StageZonesPane::StageZonesPane(Actions actions, QWidget* parent) : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("zonesPane"));
    // The sheet sits on the pane and picks the colour by the marker's dynamic "selected" property,
    // so showZones only has to flip that property and polish again.
    setStyleSheet(QStringLiteral("QToolButton#zoneMarker { color: palette(mid); border: none; }"
                                 "QToolButton#zoneMarker[selected=\"true\"] { color: palette(highlight); }"));
    auto* zonesLayout = new QVBoxLayout(this);
    zonesLayout->setSpacing(8);
    zonesLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont caption2 = font();
    caption2.setPointSizeF(caption2.pointSizeF() * 0.8);
    auto* zoneHeader = new QHBoxLayout;
    auto* addZone = new QPushButton(QStringLiteral("Add zone"), this);
    addZone->setObjectName(QStringLiteral("addZone"));
    connect(addZone, &QPushButton::clicked, this, [this] {
        if (m_actions.addZone)
            m_actions.addZone();
    });
    zoneHeader->addWidget(addZone);
    zoneHeader->addStretch(1);
    auto* advisory = new PlainLabel(QStringLiteral("\u26A0 advisory, not a safety interlock"), this);
    advisory->setFont(caption2);
    advisory->setStyleSheet(QStringLiteral("color: #ff9500;"));
    zoneHeader->addWidget(advisory);
    zonesLayout->addLayout(zoneHeader);
    // A nested layout of its own, so rows can be inserted by zone index without counting the
    // header above or the hint below.
    m_zoneRows = new QVBoxLayout;
    m_zoneRows->setObjectName(QStringLiteral("zoneRows"));
    m_zoneRows->setSpacing(8);
    zonesLayout->addLayout(m_zoneRows);
    m_zoneHint = new PlainLabel(QStringLiteral("Draw + size zones in the Plan / Section viewport tabs."), this);
    m_zoneHint->setObjectName(QStringLiteral("zoneHint"));
    m_zoneHint->setFont(caption2);
    // Disabled only to draw the text greyed; the label takes no input.
    m_zoneHint->setEnabled(false);
    m_zoneHint->hide();
    zonesLayout->addWidget(m_zoneHint);
    // In playback: the take's recorded violations, each seeking to its entry.
    m_violationsBox = new QWidget(this);
    m_violationsBox->setObjectName(QStringLiteral("violations"));
    m_violationsBox->setStyleSheet(QStringLiteral("QLabel[severity=\"violation\"] { color: #d92626; }"
                                                  "QLabel[severity=\"warning\"] { color: #ff9500; }"));
    auto* violationsLayout = new QVBoxLayout(m_violationsBox);
    violationsLayout->setContentsMargins(0, 10, 0, 0);
    violationsLayout->setSpacing(10);
    auto* line = new QFrame(m_violationsBox);
    line->setFrameShape(QFrame::HLine);
    violationsLayout->addWidget(line);
    m_violationsHeader = new PlainLabel(m_violationsBox);
    QFont bold = m_violationsHeader->font();
    bold.setBold(true);
    m_violationsHeader->setFont(bold);
    violationsLayout->addWidget(m_violationsHeader);
    m_violationRows = new QVBoxLayout;
    m_violationRows->setObjectName(QStringLiteral("violationsList"));
    violationsLayout->addLayout(m_violationRows);
    zonesLayout->addWidget(m_violationsBox);
    m_violationsBox->hide();
}

// Brings the rows in line with `zones`, then writes each zone's values into its row.
// `activationCues` runs parallel to `zones`, index by index. Nothing set here may come back as an
// edit, hence the signal blockers and the handlers that listen only to user input.
void StageZonesPane::showZones(const QList<SafeZone>& zones, const QList<double>& activationCues,
                               const std::optional<QUuid>& selectedZone)
{
    QList<QUuid> ids;
    for (const SafeZone& zone : zones)
        ids.append(zone.id);
    QList<QUuid> shown;
    for (const ZoneRow& row : m_zoneRowWidgets)
        shown.append(row.id);
    // The rows are touched only when the ids or their order differ. With rows A, B, C and zones C,
    // A, D, the rows of C and A are reused, D gets a new one and B is left over for removal.
    if (ids != shown) {
        QList<ZoneRow> kept;
        for (const QUuid& id : ids) {
            const auto found = std::find_if(m_zoneRowWidgets.begin(), m_zoneRowWidgets.end(),
                                            [&](const ZoneRow& row) { return row.id == id; });
            if (found != m_zoneRowWidgets.end()) {
                kept.append(*found);
                // Taking the row out of the old list means that what remains after the loop is
                // exactly the rows whose zone is gone. The copy above has to come first, since
                // erasing invalidates the iterator.
                m_zoneRowWidgets.erase(found);
            } else {
                kept.append(makeZoneRow(id));
            }
        }
        for (const ZoneRow& gone : std::as_const(m_zoneRowWidgets)) {
            m_zoneRows->removeWidget(gone.row);
            gone.row->hide();
            gone.row->setParent(nullptr);
            // Deletion waits for the event loop, because this call may have been set off by a
            // signal from a control inside that very row. Hiding and unparenting take the row out
            // of the pane at once.
            gone.row->deleteLater();
        }
        m_zoneRowWidgets = std::move(kept);
        for (qsizetype i = 0; i < m_zoneRowWidgets.size(); ++i) {
            // Going up from index 0, everything before i is already in place. For a new row the
            // removal does nothing, and the insertion gives it the pane as parent.
            m_zoneRows->removeWidget(m_zoneRowWidgets[i].row);
            m_zoneRows->insertWidget(int(i), m_zoneRowWidgets[i].row);
        }
    }
    // From here row i belongs to zone i, whether or not the rows were rebuilt above.
    for (qsizetype i = 0; i < zones.size(); ++i) {
        const SafeZone& zone = zones[i];
        const ZoneRow& row = m_zoneRowWidgets[i];
        const bool selected = selectedZone == zone.id;
        row.marker->setText(selected ? QStringLiteral("\u25C9") : QStringLiteral("\u25CB"));
        // A click toggles the checkable marker by itself; this sets it back to the real selection.
        row.marker->setChecked(selected);
        if (row.marker->property("selected").toBool() != selected) {
            // Styled by the pane's sheet; a changed property needs a new polish.
            row.marker->setProperty("selected", selected);
            row.marker->style()->unpolish(row.marker);
            row.marker->style()->polish(row.marker);
        }
        // Setting equal text would still move the cursor to the end, which would disturb someone
        // typing in the middle of the name.
        if (row.name->text() != zone.name)
            row.name->setText(zone.name);
        // A focused field may hold a number not yet committed, so it is left alone. The blocker
        // matters because the box rounds to three decimals: a cue of 1.2346 becomes 1.235, and
        // valueChanged would write that back as an edit. A list of cues shorter than the zones
        // yields 0.
        if (!row.cue->hasFocus()) {
            const QSignalBlocker block(row.cue);
            row.cue->setValue(activationCues.value(i));
        }
        if (!row.margin->hasFocus()) {
            const QSignalBlocker block(row.margin);
            row.margin->setValue(double(zone.margin));
        }
        const QSignalBlocker block(row.shape);
        // The kind's numeric value serves as the item index, so the order in which makeZoneRow
        // adds the items must match the enum.
        row.shape->setCurrentIndex(int(zone.shape.kind));
    }
    m_zoneHint->setVisible(!zones.isEmpty());
}

// Makes a row with no parent and no values; showZones inserts it and fills it in. The handlers
// capture the zone's id, not its index, so they stay right when rows move.
StageZonesPane::ZoneRow StageZonesPane::makeZoneRow(const QUuid& id)
{
    ZoneRow made;
    made.id = id;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("zoneRow") + id.toString(QUuid::WithoutBraces));
    row->setProperty("zoneID", id.toString());
    made.row = row;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QFont caption2 = row->font();
    caption2.setPointSizeF(caption2.pointSizeF() * 0.8);
    const auto smallLabel = [&](const QString& text) {
        auto* label = new PlainLabel(text, row);
        label->setFont(caption2);
        label->setEnabled(false);
        return label;
    };

    made.marker = new QToolButton(row);
    made.marker->setObjectName(QStringLiteral("zoneMarker"));
    made.marker->setCheckable(true);
    made.marker->setAutoRaise(true);
    made.marker->setToolTip(QStringLiteral("Select this zone"));
    connect(made.marker, &QToolButton::clicked, this, [this, id] {
        if (m_actions.selectZone)
            m_actions.selectZone(id);
    });
    layout->addWidget(made.marker);

    made.name = new QLineEdit(row);
    made.name->setObjectName(QStringLiteral("zoneName"));
    made.name->setPlaceholderText(QStringLiteral("Name"));
    made.name->setFixedWidth(130);
    // textEdited fires for typing but not for setText, so each keystroke is written and a refresh
    // is not. The inner lambda refers to `text` by reference, so editZone has to run it before
    // returning; the margin's handler relies on the same.
    connect(made.name, &QLineEdit::textEdited, this,
            [this, id](const QString& text) {
                if (m_actions.editZone)
                    m_actions.editZone(id, [&](SafeZone& zone) { zone.name = text; });
            });
    layout->addWidget(made.name);

    layout->addWidget(smallLabel(QStringLiteral("cue")));
    made.cue = new QDoubleSpinBox(row);
    made.cue->setObjectName(QStringLiteral("zoneCue"));
    made.cue->setRange(0, 1e6);
    made.cue->setDecimals(3);
    made.cue->setButtonSymbols(QAbstractSpinBox::NoButtons);
    made.cue->setFixedWidth(48);
    made.cue->setKeyboardTracking(false);  // written on return or on leaving the field
    made.cue->setToolTip(QStringLiteral("The cue at which the zone becomes active (0: none)"));
    connect(made.cue, &QDoubleSpinBox::valueChanged, this,
            [this, id](double value) {
                if (m_actions.setActivationCue)
                    m_actions.setActivationCue(id, value);
            });
    layout->addWidget(made.cue);

    layout->addWidget(smallLabel(QStringLiteral("margin")));
    made.margin = new QDoubleSpinBox(row);
    made.margin->setObjectName(QStringLiteral("zoneMargin"));
    made.margin->setRange(-1e4, 1e4);  // any margin the operator types, zero and negative included
    made.margin->setDecimals(2);
    made.margin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    made.margin->setFixedWidth(40);
    // Typing 1.25 thus gives one edit on commit instead of separate ones for 1, 1.2 and 1.25.
    made.margin->setKeyboardTracking(false);
    made.margin->setToolTip(QStringLiteral("Warning band around the zone, in metres"));
    connect(made.margin, &QDoubleSpinBox::valueChanged, this, [this, id](double value) {
        if (m_actions.editZone)
            m_actions.editZone(id, [&](SafeZone& zone) { zone.margin = float(value); });
    });
    layout->addWidget(made.margin);

    // A zone drawn as one shape can be turned into the other of the same
    // footprint and height; its size stays the canvases' to edit.
    made.shape = new QComboBox(row);
    made.shape->setObjectName(QStringLiteral("zoneShape"));
    made.shape->addItem(QStringLiteral("Box"));
    made.shape->addItem(QStringLiteral("Cylinder"));
    made.shape->setFont(caption2);
    // activated reports only the user's choice, but also when the current item is picked again, so
    // setShape can be called with the shape the zone already has.
    connect(made.shape, &QComboBox::activated, this,
            [this, id](int index) {
                if (m_actions.setShape)
                    m_actions.setShape(id, SafeZone::Shape::Kind(std::clamp(index, 0, 1)));
            });
    layout->addWidget(made.shape);
    layout->addStretch(1);

    auto* trash = new QToolButton(row);
    trash->setObjectName(QStringLiteral("deleteZone"));
    trash->setAutoRaise(true);
    trash->setIcon(SymbolIcon::icon(QStringLiteral("trash"), Palette::red()));
    trash->setToolTip(QStringLiteral("Delete zone"));
    trash->setStyleSheet(QStringLiteral("color: #d92626;"));
    // The row goes with its zone: the delete runs after this click is handled.
    connect(trash, &QToolButton::clicked, this, [this, id] {
        // The timer has the pane as context, so the pending delete is dropped if the pane is
        // destroyed first. The id is captured by value and doesn't depend on the row.
        QTimer::singleShot(0, this, [this, id] {
            if (m_actions.deleteZone)
                m_actions.deleteZone(id);
        });
    });
    layout->addWidget(trash);
    return made;
}

// An entry at 83.46 with a penetration of 0.127 reads "83.5s · 0.13m". The decimal sign is a point
// in any locale.
QString StageZonesPane::violationText(const SafeZoneViolation& violation)
{
    return QStringLiteral("%1s \u00B7 %2m")
        .arg(violation.enterTimestamp, 0, 'f', 1)
        .arg(double(violation.maxPenetration), 0, 'f', 2);
}

// When not shown, the box is hidden and its old rows stay until the next call that shows it, which
// clears them before adding anything.
void StageZonesPane::showViolations(bool shown, const QList<SafeZoneViolation>& violations)
{
    m_violationsBox->setVisible(shown);
    if (!shown)
        return;
    m_violationsHeader->setText(QStringLiteral("Violations (%1)").arg(violations.size()));
    clearLayout(m_violationRows);
    if (violations.isEmpty()) {
        auto* none = new PlainLabel(QStringLiteral("No safe-zone violations in this take."), m_violationsBox);
        none->setEnabled(false);
        m_violationRows->addWidget(none);
        return;
    }
    for (const SafeZoneViolation& violation : violations) {
        auto* row = new QPushButton(m_violationsBox);
        row->setFlat(true);
        row->setObjectName(QStringLiteral("violation") + violation.id.toString(QUuid::WithoutBraces));
        // A button's size hint ignores labels laid out inside it, and this one has no text of its
        // own, so the height is reserved here.
        row->setMinimumHeight(22);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(4, 0, 4, 0);
        rowLayout->setSpacing(8);
        auto* dot = new PlainLabel(QStringLiteral("\u25CF"), row);
        // Set before the label is first shown, so the box's sheet colours it without a second
        // polish.
        dot->setProperty("severity", violation.severity == SafeZoneViolation::Severity::violation
                                         ? QStringLiteral("violation")
                                         : QStringLiteral("warning"));
        rowLayout->addWidget(dot);
        // Up to 15 significant digits without trailing zeros, in the user's locale: 12 stays "12",
        // and 12.5 is "12,5" where the comma is the decimal sign.
        auto* cue = new PlainLabel(QStringLiteral("cue ") + QLocale().toString(violation.cueNumber, 'g', 15), row);
        cue->setFixedWidth(64);
        rowLayout->addWidget(cue);
        auto* zone = new PlainLabel(violation.zoneName, row);
        zone->setFixedWidth(110);
        rowLayout->addWidget(zone);
        auto* tracker = new PlainLabel(violation.trackerName, row);
        tracker->setEnabled(false);
        rowLayout->addWidget(tracker);
        rowLayout->addStretch(1);
        auto* when = new PlainLabel(violationText(violation), row);
        when->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        rowLayout->addWidget(when);
        // Copied because the violation belongs to the caller's list, which may be gone by the
        // click. The seek uses the full value, not the rounded one in the text.
        const double at = violation.enterTimestamp;
        connect(row, &QPushButton::clicked, this, [this, at] {
            if (m_actions.seek)
                m_actions.seek(at);
        });
        m_violationRows->addWidget(row);
    }
}

}  // namespace corvallet
