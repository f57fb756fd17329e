/*
 * Edits the position template and keeps the controls in step with the stored settings. Typing,
 * tapped chips and dropped text go out through the bindings, and the display is then redrawn from
 * what the bindings read back. refreshValues() loads the units and the template into the controls,
 * while refresh() draws the source rows and the preview; the timer runs only refresh(), so it
 * doesn't touch the text being typed. The axis picked for a source is kept in m_axisFor, in this
 * widget alone, and reaches the template only as part of an inserted token.
 */
#include "ui/overlaylayouts/PositionDataInspector.h"

#include "tracking/PSNManager.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/overlaylayouts/InspectorRows.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace corvallet {

namespace {

const QString kDash = QStringLiteral("\u2014");

// A source chip: a tap adds its token, a drag carries it as plain text.
class TokenChip : public QPushButton {
public:
    TokenChip(std::function<QString()> token, QWidget* parent) : QPushButton(parent), m_token(std::move(token)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        m_pressAt = event->position();
        QPushButton::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Shorter moves stay with the button, so a slightly unsteady press still ends as a click.
        if (!(event->buttons() & Qt::LeftButton)
            || (event->position() - m_pressAt).manhattanLength() < QApplication::startDragDistance()) {
            QPushButton::mouseMoveEvent(event);
            return;
        }
        // The button is raised by hand before the drag: one that isn't down emits no clicked() on
        // release, so a dragged chip doesn't also add its token as a tap.
        setDown(false);
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setText(m_token());
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }

private:
    std::function<QString()> m_token;
    QPointF m_pressAt;
};

}  // namespace

QList<PositionDataInspector::Axis> PositionDataInspector::allAxes()
{
    // The order must match the enum's, because refresh() fills the axis box from this list and
    // then selects by the enum's number: Axis::rx is 3, so it must be the fourth entry.
    return {Axis::x, Axis::y, Axis::z, Axis::rx, Axis::ry, Axis::rz};
}

// These names are part of the stored templates. If one changes, tokens saved with the old name no
// longer resolve and show as a dash.
QString PositionDataInspector::axisRawValue(Axis axis)
{
    switch (axis) {
    case Axis::x: return QStringLiteral("x");
    case Axis::y: return QStringLiteral("y");
    case Axis::z: return QStringLiteral("z");
    case Axis::rx: return QStringLiteral("rx");
    case Axis::ry: return QStringLiteral("ry");
    case Axis::rz: return QStringLiteral("rz");
    }
    return {};
}

QString PositionDataInspector::axisDisplayName(Axis axis)
{
    switch (axis) {
    case Axis::x: return QStringLiteral("X");
    case Axis::y: return QStringLiteral("Y");
    case Axis::z: return QStringLiteral("Z");
    case Axis::rx: return QStringLiteral("Rot X");
    case Axis::ry: return QStringLiteral("Rot Y");
    case Axis::rz: return QStringLiteral("Rot Z");
    }
    return {};
}

std::optional<PositionDataInspector::Axis> PositionDataInspector::axisFromRawValue(const QString& raw)
{
    for (Axis axis : allAxes()) {
        if (axisRawValue(axis) == raw)
            return axis;
    }
    return std::nullopt;
}

QString PositionDataInspector::insertToken(const QString& text, const QString& token)
{
    if (text.isEmpty() || text.endsWith(QLatin1Char(' ')))
        return text + token;
    return text + QLatin1Char(' ') + token;
}

// Positive values get a sign too: 1.5 m reads "+1.50m", or in feet 1.5 * 3.28084 = 4.92, so
// "+4.92ft".
QString PositionDataInspector::distanceText(float metres, bool feet)
{
    const double value = feet ? double(metres * 3.28084f) : double(metres);
    return QString::asprintf("%+.2f", value) + (feet ? QStringLiteral("ft") : QStringLiteral("m"));
}

QString PositionDataInspector::valueText(const PSNTracker& tracker, Axis axis, bool feet)
{
    const auto degrees = [](float radians) {
        return QString::asprintf("%.0f", double(radians * 57.295784f)) + QStringLiteral("\u00B0");
    };
    // A tracker without an orientation uses a default PSNVec3, so its rotations show a number and
    // not a dash.
    const PSNVec3 ori = tracker.ori.value_or(PSNVec3{});
    switch (axis) {
    case Axis::x: return distanceText(tracker.pos.x, feet);
    case Axis::y: return distanceText(tracker.pos.y, feet);
    case Axis::z: return distanceText(tracker.pos.z, feet);
    case Axis::rx: return degrees(ori.x);
    case Axis::ry: return degrees(ori.y);
    case Axis::rz: return degrees(ori.z);
    }
    return kDash;
}

QString PositionDataInspector::resolvedPreview(const QString& text, bool feet, const TrackerLookup& lookup)
{
    if (text.isEmpty())
        return kDash;
    if (!text.contains(QStringLiteral("{psn:")))
        return text;
    // Built once and kept for later calls. The ID takes digits only, so "{psn:a:x}" or
    // "{psn:-1:x}" isn't matched and stays in the preview as typed.
    static const QRegularExpression token(QStringLiteral("\\{psn:([0-9]+):([a-zA-Z]+)\\}"));
    QString result;
    qsizetype end = 0;
    auto matches = token.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // Copies the plain text since the previous token. In "SL {psn:1:x}!" the match runs from 3
        // to 12, so "SL " goes in first, then the value, and the return below adds the "!".
        result += text.mid(end, match.capturedStart() - end);
        end = match.capturedEnd();
        bool ok = false;
        const int id = match.captured(1).toInt(&ok);
        const std::optional<Axis> axis = axisFromRawValue(match.captured(2).toLower());
        // An ID too large for int clears ok, and an unknown field such as "w" leaves axis empty;
        // both give a dash without calling lookup. A tracker is found only when axis is set, so
        // the next line can dereference both.
        const std::optional<PSNTracker> tracker = ok && axis && lookup ? lookup(id) : std::nullopt;
        result += tracker ? valueText(*tracker, *axis, feet) : kDash;
    }
    return result + text.mid(end);
}

// The controls must all exist before the closing refreshValues() and refresh(), which use them
// without null tests. Both calls are needed, as refresh() fills neither the field nor the unit
// switch.
PositionDataInspector::PositionDataInspector(Bindings bindings, PSNManager* psn, QWidget* parent)
    : QWidget(parent), m_bindings(std::move(bindings)), m_psn(psn)
{
    setObjectName(QStringLiteral("positionDataInspector"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* title = new PlainLabel(this);
    title->setText(QStringLiteral("Position Data"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    m_units = new SegmentedControl(this);
    m_units->addSegment(QStringLiteral("Metres"), false);
    m_units->addSegment(QStringLiteral("Feet"), true);
    m_units->setMaximumWidth(220);
    layout->addWidget(m_units);
    connect(m_units, &SegmentedControl::activated, this, [this] {
        m_bindings.writeUnitsFeet(m_units->currentTag().toBool());
        refresh();
    });
    auto* hint = new PlainLabel(this);
    hint->setText(QStringLiteral("Drag a source into the field, or tap to add it. Each token shows that source's live "
                                 "value; type your own labels around them."));
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(hint);
    m_sources = new QWidget(this);
    m_sourceLayout = new QVBoxLayout(m_sources);
    m_sourceLayout->setContentsMargins(0, 0, 0, 0);
    m_sourceLayout->setSpacing(6);
    layout->addWidget(m_sources);
    m_template = new QLineEdit(this);
    m_template->setObjectName(QStringLiteral("positionTemplate"));
    m_template->setPlaceholderText(QStringLiteral("e.g. SL {psn:1:x}"));
    layout->addWidget(m_template);
    // Dropped text goes to the end, like a tapped chip, wherever it lands.
    m_template->setAcceptDrops(true);
    // The filter gets drag events before the line edit, which would insert the text at the drop
    // position.
    m_template->installEventFilter(this);
    // textEdited() comes from the user's edits and not from setText(), so loading the field
    // doesn't write back.
    connect(m_template, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_bindings.writeTemplate(text);
        refresh();
    });
    m_preview = new PlainLabel(this);
    m_preview->setObjectName(QStringLiteral("positionPreview"));
    m_preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_preview->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_preview);

    m_timer = new QTimer(this);
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, &PositionDataInspector::refresh);
    m_timer->start();
    refreshValues();
    refresh();
}

QString PositionDataInspector::tokenFor(int id) const
{
    // x stands in until an axis is picked: source 3 gives "{psn:3:x}", then "{psn:3:rx}" once rx
    // is chosen. The form must stay one that the pattern in resolvedPreview() matches.
    return QStringLiteral("{psn:%1:%2}").arg(id).arg(axisRawValue(m_axisFor.value(id, Axis::x)));
}

bool PositionDataInspector::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_template)
        return QWidget::eventFilter(watched, event);
    // Both drag events derive from QDropEvent, so one cast serves them. Returning true keeps the
    // line edit from handling them itself.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData()->hasText()) {
            drag->acceptProposedAction();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData()->hasText())
            return false;
        // Each line is an item of its own and empty lines are dropped, so "A" and "B" on two lines
        // turn an empty template into "A B".
        dropText(drop->mimeData()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts));
        drop->acceptProposedAction();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PositionDataInspector::dropText(const QStringList& items)
{
    QString text = m_bindings.readTemplate();
    for (const QString& item : items)
        text = insertToken(text, item);
    m_bindings.writeTemplate(text);
    // The template was changed by code, not by typing, so the field must be loaded again. It then
    // shows what was really stored.
    refreshValues();
    refresh();
}

void PositionDataInspector::tapSource(int id)
{
    m_bindings.writeTemplate(insertToken(m_bindings.readTemplate(), tokenFor(id)));
    refreshValues();
    refresh();
}

// Tokens already in the template keep their axis. A row's own combo box calls this, and refresh()
// then retires that row, so the row must outlive the signal still running.
void PositionDataInspector::setAxis(int id, Axis axis)
{
    m_axisFor.insert(id, axis);
    m_shownIds.clear();  // the chips' tokens change
    refresh();
}

void PositionDataInspector::refreshValues()
{
    const QSignalBlocker blockUnits(m_units);
    m_units->setCurrentTag(m_bindings.readUnitsFeet());
    // setText() moves the cursor to the end and clears the undo history, so it is called only when
    // the texts differ.
    if (m_template->text() != m_bindings.readTemplate()) {
        const QSignalBlocker blockTemplate(m_template);
        m_template->setText(m_bindings.readTemplate());
    }
}

QString PositionDataInspector::previewText() const
{
    return m_preview->text();
}

void PositionDataInspector::refresh()
{
    const bool feet = m_bindings.readUnitsFeet();
    const QList<PSNRosterEntry> sources = m_psn ? m_psn->displayRoster() : QList<PSNRosterEntry>{};
    QList<int> ids;
    for (const PSNRosterEntry& entry : sources)
        ids.append(entry.id);
    // Rows are rebuilt only when the sources change; their values every time.
    if (ids != m_shownIds || m_sourceLayout->isEmpty()) {
        // The empty layout counts as well because of the first run without sources: ids and
        // m_shownIds are then both empty, yet the message below must be built. A change of order
        // alone also rebuilds the rows.
        m_shownIds = ids;
        retireRows(m_sourceLayout);
        if (sources.isEmpty()) {
            auto* none = new PlainLabel(m_sources);
            none->setText(QStringLiteral("No PSN/RTTrP sources seen yet, connect once and they're remembered."));
            none->setWordWrap(true);
            none->setForegroundRole(QPalette::PlaceholderText);
            m_sourceLayout->addWidget(none);
        }
        for (const PSNRosterEntry& entry : sources) {
            auto* row = new QWidget(m_sources);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(6);
            const int id = entry.id;
            auto* chip = new TokenChip([this, id] { return tokenFor(id); }, row);
            chip->setObjectName(QStringLiteral("positionSource%1").arg(entry.id));
            chip->setFlat(true);
            chip->setToolTip(plainToolTip(QStringLiteral("Drag into the field, or tap to add ") + tokenFor(entry.id)));
            connect(chip, &QPushButton::clicked, this, [this, id] { tapSource(id); });
            auto* axis = new QComboBox(row);
            axis->setFixedWidth(84);
            for (Axis a : allAxes())
                axis->addItem(axisDisplayName(a), int(a));
            // The index equals the enum value, as allAxes() keeps the enum's order. activated() is
            // emitted only for a user's pick, so this doesn't call setAxis().
            axis->setCurrentIndex(int(m_axisFor.value(id, Axis::x)));
            connect(axis, &QComboBox::activated, this, [this, id, axis] { setAxis(id, Axis(axis->currentData().toInt())); });
            rowLayout->addWidget(chip);
            rowLayout->addWidget(axis);
            rowLayout->addStretch(1);
            m_sourceLayout->addWidget(row);
        }
    }
    for (const PSNRosterEntry& entry : sources) {
        auto* chip = m_sources->findChild<QPushButton*>(QStringLiteral("positionSource%1").arg(entry.id));
        if (!chip)
            continue;
        QString text = entry.name.isEmpty() ? QStringLiteral("Tracker %1").arg(entry.id) : entry.name;
        // Without a manager sources is empty, so m_psn needs no test here. The value doesn't
        // depend on the live mark, which comes from trackers() alone, so a source that isn't live
        // can still show one.
        if (const std::optional<PSNTracker> tracker = m_psn->trackerOrCached(entry.id))
            text += QStringLiteral("  ") + valueText(*tracker, m_axisFor.value(entry.id, Axis::x), feet);
        const bool live = m_psn->trackers().contains(entry.id);
        chip->setText((live ? QStringLiteral("\u25C9 ") : QStringLiteral("\u25F7 ")) + text);
    }
    QPointer<PSNManager> psn = m_psn;
    const TrackerLookup lookup = [psn](int id) -> std::optional<PSNTracker> {
        return psn ? psn->trackerOrCached(id) : std::nullopt;
    };
    m_preview->setText(QStringLiteral("Shows: ") + resolvedPreview(m_bindings.readTemplate(), feet, lookup));
}

}  // namespace corvallet
