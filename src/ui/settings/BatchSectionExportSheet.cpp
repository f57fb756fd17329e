/*
 * Lets the user tick sections, route audio tracks and set the seconds to add before and after,
 * then passes the result to a callback. The check boxes, the two spin boxes and m_slots hold the
 * state; choice() and routedTracks() read it afresh at each call, and refresh() derives the
 * summary, the All/None label and the export button's state from them. Ticks and routing edits
 * call refresh(), while the two second fields need not, as nothing it paints depends on them.
 * Neither footer button closes the dialog itself; each only runs its callback.
 */
#include "ui/settings/BatchSectionExportSheet.h"
#include "ui/kit/PlainLabel.h"

#include "ui/exportsheets/AudioTrackRoutingEditor.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/settings/EscapeCancels.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

QLabel* batchSectionCaption(const QString& text)
{
    return PreferenceWidgets::label(text, Typography::monospacedFont(9, Typography::Weight::Semibold),
                                    Palette::tertiary());
}

// Holds whole seconds from 0 to 60: 2.5 is rounded to 3, 75 becomes 60 and -4 becomes 0. The
// bounds are written as long because lround() returns long and std::clamp needs one common type.
QSpinBox* batchSectionHandleField(double value)
{
    auto* field = new QSpinBox;
    field->setRange(0, 60);
    field->setSingleStep(1);
    field->setSuffix(QStringLiteral("s"));
    field->setValue(int(std::clamp(std::lround(value), 0L, 60L)));
    field->setFont(Typography::monospacedFont(13, Typography::Weight::Semibold));
    field->setMinimumWidth(64);
    return field;
}

// Made without a parent; the layout it is added to gives it one.
QFrame* batchSectionDivider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

}  // namespace

// A section is known by its position: box i in m_sectionBoxes stands for sections[i], and the
// callback gets those positions. The list itself is not kept, so the caller has to hold its own in
// the same order until the callback has run.
BatchSectionExportSheet::BatchSectionExportSheet(const QList<LTCSection>& sections, const QStringList& sourceTrackNames,
                                                 SectionName sectionName, Export onExport,
                                                 std::function<void()> onCancel, const Choice& initial, QWidget* parent)
    : QDialog(parent), m_onExport(std::move(onExport)), m_onCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("BatchSectionExportSheet"));
    setFixedWidth(460);
    // Shown: every stretch ticked when none is, the default routing when none is given.
    QSet<int> selected = initial.selected;
    // An empty selection for three sections becomes {0, 1, 2}, so a caller cannot open the sheet
    // with nothing ticked.
    if (selected.isEmpty()) {
        for (int i = 0; i < sections.size(); ++i)
            selected.insert(i);
    }
    m_slots = initial.trackSlots.isEmpty() ? AudioTrackRoutingEditor::defaultSlots(sourceTrackNames) : initial.trackSlots;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* glyph = new PlainLabel;
    glyph->setPixmap(SymbolIcon::pixmap(QStringLiteral("square.and.arrow.up.on.square"),
                                        SymbolIcon::boxSizeForPointSize(15), Palette::accent(), devicePixelRatioF()));
    header->addWidget(glyph);
    header->addWidget(PreferenceWidgets::label(tr("Batch Export Sections"),
                                               Typography::systemFont(15, Typography::Weight::Semibold),
                                               Palette::primary()));
    header->addStretch(1);
    column->addLayout(header);

    auto* block = new QVBoxLayout;
    block->setSpacing(6);
    auto* sectionsHeader = new QHBoxLayout;
    sectionsHeader->addWidget(batchSectionCaption(QStringLiteral("SECTIONS")));
    sectionsHeader->addStretch(1);
    m_allNone = new QPushButton;
    m_allNone->setFlat(true);
    // Keeps Return on the export button even while this one has the focus.
    m_allNone->setAutoDefault(false);
    m_allNone->setFont(Typography::font(Typography::TextStyle::Caption));
    QPalette accent = m_allNone->palette();
    accent.setColor(QPalette::ButtonText, Palette::accent());
    m_allNone->setPalette(accent);
    connect(m_allNone, &QPushButton::clicked, this, [this] {
        // Worked out before the loop, which changes the boxes it looks at. With 3 of 5 ticked it
        // is false and all 5 get ticked; with 5 of 5 it is true and all are cleared.
        const bool every = std::all_of(m_sectionBoxes.cbegin(), m_sectionBoxes.cend(),
                                       [](const QCheckBox* box) { return box->isChecked(); });
        for (QCheckBox* box : m_sectionBoxes)
            box->setChecked(!every);
        refresh();
    });
    sectionsHeader->addWidget(m_allNone);
    block->addLayout(sectionsHeader);
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 2, 0, 2);
    listLayout->setSpacing(2);
    for (int i = 0; i < sections.size(); ++i) {
        const LTCSection& section = sections[i];
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(6);
        auto* box = new QCheckBox;
        // Set before the signal is connected: toggled would otherwise call refresh() while the
        // summary, the export button and the second fields do not exist yet.
        box->setChecked(selected.contains(i));
        connect(box, &QCheckBox::toggled, this, &BatchSectionExportSheet::refresh);
        rowLayout->addWidget(box);
        // The number on the row counts from 1, while the index passed on counts from 0.
        rowLayout->addWidget(PreferenceWidgets::label(QString::number(i + 1), Typography::monospacedFont(9, Typography::Weight::Bold),
                                                      Palette::tertiary()));
        // Both the function and its result may be empty; the row then shows just its number and
        // timecodes.
        if (sectionName) {
            if (const std::optional<QString> name = sectionName(section)) {
                QLabel* named = PreferenceWidgets::label(*name, Typography::systemFont(12, Typography::Weight::Semibold),
                                                         Palette::primary());
                rowLayout->addWidget(named);
                // The box has no text of its own, so a screen reader needs the name set here.
                box->setAccessibleName(*name);
            }
        }
        rowLayout->addWidget(PreferenceWidgets::label(section.startLTC + QStringLiteral(" \u2192 ") + section.endLTC,
                                                      Typography::monospacedFont(11), Palette::secondary()));
        rowLayout->addStretch(1);
        m_sectionBoxes.append(box);
        listLayout->addWidget(row);
    }
    listLayout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A fixed height keeps the dialog the same size for any number of sections; the rest is
    // reached by scrolling.
    scroll->setFixedHeight(120);
    block->addWidget(scroll);
    column->addLayout(block);

    column->addWidget(batchSectionDivider());
    m_routing = new AudioTrackRoutingEditor(sourceTrackNames, m_slots);
    // m_slots is the copy that choice() and routedTracks() read, so each edit has to be stored
    // before refresh() runs.
    connect(m_routing, &AudioTrackRoutingEditor::slotsEdited, this, [this](const QList<std::optional<int>>& outputs) {
        m_slots = outputs;
        refresh();
    });
    column->addWidget(m_routing);
    column->addWidget(batchSectionDivider());

    auto* handles = new QHBoxLayout;
    handles->setSpacing(20);
    m_before = batchSectionHandleField(initial.before);
    m_after = batchSectionHandleField(initial.after);
    for (auto [label, field] : {std::pair{QStringLiteral("BEFORE"), m_before}, std::pair{QStringLiteral("AFTER"), m_after}}) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        box->addWidget(batchSectionCaption(label));
        box->addWidget(field);
        handles->addLayout(box);
    }
    handles->addStretch(1);
    column->addLayout(handles);

    auto* footer = new QHBoxLayout;
    m_summary = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption), Palette::secondary());
    footer->addWidget(m_summary);
    footer->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    m_export = new QPushButton(tr("Choose Folder…"));
    m_export->setDefault(true);
    QPalette prominent = m_export->palette();
    // The Disabled group is left alone so that the button still looks disabled when nothing can be
    // exported.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        prominent.setColor(group, QPalette::Button, Palette::accent());
        prominent.setColor(group, QPalette::ButtonText, Palette::white());
    }
    m_export->setPalette(prominent);
    connect(m_export, &QPushButton::clicked, this, [this] {
        const Choice c = choice();
        const QList<int> tracks = routedTracks();
        // Repeats the condition that enables the button and also covers a missing callback.
        if (!m_onExport || c.selected.isEmpty() || tracks.isEmpty())
            return;
        // QSet has no fixed order, so the indices are sorted to give the callback the order of the
        // list: {2, 0, 1} is passed as 0, 1, 2.
        QList<int> indices(c.selected.cbegin(), c.selected.cend());
        std::sort(indices.begin(), indices.end());
        m_onExport(indices, c.before, c.after, tracks);
    });
    footer->addWidget(m_cancel);
    footer->addWidget(m_export);
    column->addLayout(footer);
    refresh();
}

// Returns the same type the constructor takes as its initial state, so a result can be used to
// open the sheet again. The exception is an empty selection, which comes back with every box
// ticked.
BatchSectionExportSheet::Choice BatchSectionExportSheet::choice() const
{
    Choice c;
    for (int i = 0; i < m_sectionBoxes.size(); ++i) {
        if (m_sectionBoxes[i]->isChecked())
            c.selected.insert(i);
    }
    c.before = m_before->value();
    c.after = m_after->value();
    c.trackSlots = m_slots;
    return c;
}

// Empty slots are left out, so a track's place in the result may differ from its slot: slots of 1,
// none, 0 give 1, 0. A track routed to two slots appears twice.
QList<int> BatchSectionExportSheet::routedTracks() const
{
    QList<int> tracks;
    for (const std::optional<int>& slot : m_slots) {
        if (slot)
            tracks.append(*slot);
    }
    return tracks;
}

// One section with two routed tracks reads "1 clip · 2 audio tracks". Without a ticked section the
// tracks are not mentioned at all.
QString BatchSectionExportSheet::summary() const
{
    const qsizetype n = choice().selected.size();
    if (n == 0)
        return QStringLiteral("No sections selected");
    const qsizetype m = routedTracks().size();
    return QString::number(n) + QStringLiteral(" clip") + (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" · ")
           + QString::number(m) + QStringLiteral(" audio track") + (m == 1 ? QString() : QStringLiteral("s"));
}

// The All/None label names what the next click will do, so it says "None" once every box is
// ticked. Export needs at least one section and one routed track.
void BatchSectionExportSheet::refresh()
{
    const qsizetype ticked = choice().selected.size();
    m_allNone->setText(ticked == m_sectionBoxes.size() ? tr("None") : tr("All"));
    m_summary->setText(summary());
    m_export->setEnabled(ticked > 0 && !routedTracks().isEmpty());
}

// QDialog's own answer to Escape is reject(), which would close the dialog without running
// m_onCancel. Keys the helper does not take go on to the base class, which handles Return for the
// default button.
void BatchSectionExportSheet::keyPressEvent(QKeyEvent* event)
{
    if (!clickCancelOnEscape(event, m_cancel))
        QDialog::keyPressEvent(event);
}

}  // namespace corvallet
