/*
 * Builds the pages that compare two recorded runs, A and B: timing, cues, notes, incidents and a
 * notice about synced playback. Each constructor reads its input once, creates the whole widget
 * tree and keeps no reference to the data, so a new comparison needs new widgets. The static
 * methods turn values into wording, colours and a scale without touching a widget, and the
 * constructors call them while they lay out the rows. Differences are taken as B minus A
 * throughout, so a negative one means that B was shorter or earlier.
 */
#include "ui/compare/CompareTabs.h"
#include "ui/kit/PlainLabel.h"

#include "model/NoteCategory.h"
#include "ui/compare/CompareFormat.h"
#include "ui/compare/CompareViewParts.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

using CompareParts::capsFont;
using CompareParts::label;
using Weight = Typography::Weight;

// Stands for a missing time in headlineValue, timeText and the segment difference, so that a
// missing value can't be mistaken for zero seconds. SegmentBar::timeText spells the same character
// itself; change both together.
const QString kDash = QStringLiteral("\u2014");

// Creating the layout with an owner installs it on that widget, and a widget accepts just one
// layout, so call this once per owner. Margins start at zero instead of the style's defaults.
// Callers that want padding must set it after this call, as the headline cards do with 15 pixels.
QVBoxLayout* column(QWidget* owner, int spacing)
{
    auto* l = new QVBoxLayout(owner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    l->setAlignment(Qt::AlignTop);
    return l;
}

// The text is upper-cased here because capsFont only chooses a bold monospaced font and its letter
// spacing; it leaves the letters as they are.
QLabel* caption(const QString& text, qreal spacing, QWidget* parent)
{
    return label(text.toUpper(), capsFont(10, spacing), Palette::tertiary(), parent, QStringLiteral("caption"));
}

// Hands back the label it was given, so the call can be wrapped around label(...) inside
// addWidget. Ownership stays with the label's parent.
QLabel* wrapped(QLabel* l)
{
    l->setWordWrap(true);
    return l;
}

// A fixed-width cell holding one widget at the given edge.
QWidget* cell(QWidget* content, int width, Qt::Alignment align, QWidget* parent)
{
    auto* c = new QWidget(parent);
    // Zero means "no fixed width": the cell is then sized by the row's layout.
    if (width > 0)
        c->setFixedWidth(width);
    auto* l = new QHBoxLayout(c);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    // Callers create the content with the row as its parent, because the cell doesn't exist yet.
    // Here it moves to the cell, which from now on owns it and deletes it.
    content->setParent(c);
    // With an alignment given, the layout places the content at that edge instead of stretching it
    // across the cell. A source capsule therefore stays as narrow as its text needs.
    l->addWidget(content, 0, align | Qt::AlignVCenter);
    return c;
}

// One value of a headline card: the time over the side's letter.
QWidget* headlineValue(const std::optional<double>& seconds, const QString& letter, const QColor& color,
                       const QString& name, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* l = column(box, 2);
    l->addWidget(label(seconds ? CompareFormat::durationText(*seconds) : kDash,
                       Typography::monospacedDigitFont(20, Weight::Semibold), Palette::primary(), box, name));
    l->addWidget(label(letter, Typography::monospacedFont(9, Weight::Bold), color, box));
    return box;
}

// Shows the A and B values next to each other, followed by a capsule for the difference. With A at
// 5400 s and B at 5280 s, d is -120: the capsule shows the duration of 120 s with "faster" on the
// running card or "tighter" on the curtain card.
QWidget* headlineCard(const QString& title, const std::optional<double>& a, const std::optional<double>& b,
                      bool runningCard, const QString& name, QWidget* parent)
{
    auto* card = new CompareBox(parent);
    card->setObjectName(name);
    card->setFill(Palette::withOpacity(Palette::secondary(), 0.05));
    card->setOutline(Palette::withOpacity(Palette::secondary(), 0.15));
    card->setRadius(12);
    auto* l = column(card, 9);
    l->setContentsMargins(15, 15, 15, 15);
    l->addWidget(label(title.toUpper(), capsFont(10, 0.6), Palette::secondary(), card));
    auto* values = new QHBoxLayout;
    values->setSpacing(16);
    values->addWidget(headlineValue(a, QStringLiteral("A"), CompareFormat::sideAColor(), QStringLiteral("valueA"), card),
                      0, Qt::AlignTop);
    values->addWidget(headlineValue(b, QStringLiteral("B"), CompareFormat::sideBColor(), QStringLiteral("valueB"), card),
                      0, Qt::AlignTop);
    // Both optionals must hold a value before they are dereferenced. If one side is missing, the
    // card shows a dash for it and gets no capsule, as there is no difference to state.
    if (a && b) {
        const double d = *b - *a;
        values->addWidget(new DeltaCapsule(d, TimingTab::headlineWord(d, runningCard), card), 0, Qt::AlignTop);
    }
    // The stretch takes up the spare width, which keeps the values and the capsule together at the
    // left edge.
    values->addStretch(1);
    l->addLayout(values);
    return card;
}

// Lays out name, diverging bar and signed time. Each row has its own layout, so the fixed 110 and
// 70 pixels at the sides are what give the bars one common width; without them the centre marks
// and bar lengths could not be compared from row to row. The net flag changes only the object name
// and the look of the texts, not how d is drawn.
QWidget* wentRow(const QString& text, double d, bool net, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(net ? QStringLiteral("netRow") : QStringLiteral("wentRow"));
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    QLabel* name = net ? label(text, Typography::systemFont(12, Weight::Semibold), Palette::primary(), row)
                       : label(text, Typography::systemFont(12), Palette::secondary(), row);
    name->setFixedWidth(110);
    l->addWidget(name);
    l->addWidget(new DivergingDeltaBar(d, row), 1);
    QLabel* delta = label(CompareParts::signedDurationText(d),
                          Typography::monospacedDigitFont(net ? 11.5 : 11, net ? Weight::Semibold : Weight::Regular),
                          CompareFormat::deltaColor(d), row, QStringLiteral("wentDelta"));
    delta->setFixedWidth(70);
    delta->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->addWidget(delta);
    return row;
}

}  // namespace

// --- Timing ---

double TimingTab::timingScaleMax(const QList<TimingSegmentDiff>& segments)
{
    double largest = 0;
    for (const TimingSegmentDiff& s : segments)
        largest = std::max({largest, s.aSeconds.value_or(0), s.bSeconds.value_or(0)});
    // For the sides 3600 and 3720 in one segment and 900 and none in another, the result is 3720,
    // and both pairs of bars are drawn against it. The floor of 1 keeps the divisor above zero
    // when the list is empty or all values are 0.
    return std::max(1.0, largest);
}

// DeltaCapsule prints the duration without a sign, so this word states the direction in text, next
// to the arrow. The flag matters only when B is shorter.
QString TimingTab::headlineWord(double difference, bool runningCard)
{
    if (difference < 0)
        return runningCard ? QStringLiteral("faster") : QStringLiteral("tighter");
    return QStringLiteral("longer");
}

// The constructor dereferences both optionals of the returned rows without testing them again.
// That relies on the filter here, so don't loosen it without changing that loop.
QList<TimingSegmentDiff> TimingTab::wentRows(const QList<TimingSegmentDiff>& segments)
{
    QList<TimingSegmentDiff> rows;
    for (const TimingSegmentDiff& s : segments)
        if (s.aSeconds && s.bSeconds)
            rows.append(s);
    return rows;
}

TimingTab::TimingTab(const TimingDiff& diff, QWidget* parent) : QWidget(parent)
{
    // Stacks the headline cards, the segment bars and, if there are segments, the list of
    // differences. The stretch added last keeps these blocks at the top when the tab is taller
    // than its content.
    setObjectName(QStringLiteral("TimingTab"));
    auto* stack = column(this, 22);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->addWidget(headlineCard(QStringLiteral("Running, performance time"), diff.runningA, diff.runningB, true,
                                  QStringLiteral("runningCard"), this), 1);
    cards->addWidget(headlineCard(QString::fromUtf16(u"Curtain \u2192 curtain"), diff.ctcA, diff.ctcB, false,
                                  QStringLiteral("curtainCard"), this), 1);
    stack->addLayout(cards);

    auto* segments = new QWidget(this);
    segments->setObjectName(QStringLiteral("segments"));
    auto* segmentStack = column(segments, 12);
    segmentStack->addWidget(caption(QStringLiteral("Segment by segment"), 1.4, segments));
    // Without segments this hint takes the place of the bars: the loop below then adds nothing and
    // the list of differences is left out. The headline cards don't depend on segments and are
    // shown in both cases.
    if (diff.segments.isEmpty()) {
        segmentStack->addWidget(wrapped(label(
            QStringLiteral("No show timing set on these recordings, set Show Start / interval / end cues in Project "
                           "Settings to get running times."),
            Typography::font(Typography::TextStyle::Callout), Palette::secondary(), segments,
            QStringLiteral("noTiming"))));
    }
    // One scale serves all segments, so bars can be compared between rows as well as between A and
    // B. If the longest side is 3600 s, a side of 900 s gets a quarter of the longest bar's
    // length.
    const double scaleMax = timingScaleMax(diff.segments);
    for (const TimingSegmentDiff& s : diff.segments) {
        auto* row = new QWidget(segments);
        row->setObjectName(QStringLiteral("segmentRow"));
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(14);
        auto* names = new QWidget(row);
        names->setFixedWidth(96);
        auto* nameStack = column(names, 1);
        nameStack->addWidget(label(s.label, Typography::systemFont(12.5, Weight::Semibold), Palette::primary(), names));
        // The planned time appears under intervals only, even if a segment of another kind carries
        // one.
        if (s.kind == RehearsalRunTimes::Segment::Kind::interval && s.plannedSeconds)
            nameStack->addWidget(label(QStringLiteral("planned ") + CompareFormat::durationText(*s.plannedSeconds),
                                       Typography::monospacedFont(9), Palette::tertiary(), names,
                                       QStringLiteral("planned")));
        l->addWidget(names, 0, Qt::AlignVCenter);
        auto* bars = new QWidget(row);
        auto* barStack = column(bars, 6);
        barStack->addWidget(new SegmentBar(QStringLiteral("A"), CompareFormat::sideAColor(), s.aSeconds, scaleMax, bars));
        barStack->addWidget(new SegmentBar(QStringLiteral("B"), CompareFormat::sideBColor(), s.bSeconds, scaleMax, bars));
        l->addWidget(bars, 1, Qt::AlignVCenter);
        // The cast gives the conditional a single type, since pointers to DeltaCapsule and QLabel
        // don't convert to each other. The empty word leaves the capsule with its arrow and
        // duration alone. If a side is missing, the dash still goes into the same 78 pixel cell,
        // so the bars keep equal widths in all rows.
        QWidget* delta = s.aSeconds && s.bSeconds
                             ? static_cast<QWidget*>(new DeltaCapsule(*s.bSeconds - *s.aSeconds, QString(), row))
                             : label(kDash, Typography::systemFont(12), Palette::tertiary(), row, QStringLiteral("noDelta"));
        l->addWidget(cell(delta, 78, Qt::AlignRight, row));
        segmentStack->addWidget(row);
    }
    stack->addWidget(segments);

    if (!diff.segments.isEmpty()) {
        auto* went = new QWidget(this);
        went->setObjectName(QStringLiteral("whereTheTimeWent"));
        auto* wentStack = column(went, 10);
        wentStack->setContentsMargins(0, 6, 0, 0);
        wentStack->addWidget(caption(QStringLiteral("Where the time went"), 1.4, went));
        for (const TimingSegmentDiff& s : wentRows(diff.segments))
            wentStack->addWidget(wentRow(s.label, *s.bSeconds - *s.aSeconds, false, went));
        // The net value comes from the two curtain-to-curtain totals and not from adding up the
        // rows. Segments with one side missing have no row above, so the rows need not sum to this
        // line.
        if (diff.ctcA && diff.ctcB) {
            wentStack->addWidget(CompareParts::divider(1, went));
            wentStack->addWidget(wentRow(QStringLiteral("Net, curtain to curtain"), *diff.ctcB - *diff.ctcA, true, went));
        }
        stack->addWidget(went);
    }
    stack->addStretch(1);
}

// --- Cues ---

QString CuesTab::summaryText(const RehearsalComparison& comparison)
{
    // The total is the size of the same list that fills the table, so it equals the number of cue
    // rows. With 3 changed cues in a list of 42 the text is "3 changed of 42 cues".
    return QStringLiteral("%1 changed of %2 cues").arg(comparison.changedCueCount()).arg(comparison.cues.size());
}

QString CuesTab::timeText(const std::optional<double>& seconds)
{
    return seconds ? CompareFormat::durationText(*seconds) : kDash;
}

// The signed time appears whenever both times exist, however small the shift. The word is added
// only when the difference is strictly greater than the tolerance, so a shift exactly at the limit
// has a sign but no word. With A at 600 s and B at 570 s, delta is -30: a minus sign, the duration
// of 30 s and, if that exceeds the tolerance, " earlier".
QString CuesTab::shiftText(const CueDiffRow& row)
{
    if (!row.aRel || !row.bRel)
        return QStringLiteral("\u00B7");
    const double delta = *row.bRel - *row.aRel;
    QString text = CompareParts::signedDurationText(delta);
    if (std::fabs(delta) > CueDiffRow::kTolerance)
        text += delta < 0 ? QStringLiteral(" earlier") : QStringLiteral(" later");
    return text;
}

// Applies the same strict test as shiftText, so the special colour and the word "earlier" or
// "later" come and go together. Change both conditions at once. A missing time and a shift within
// the tolerance share the neutral colour.
QColor CuesTab::shiftColor(const CueDiffRow& row)
{
    if (row.aRel && row.bRel) {
        const double delta = *row.bRel - *row.aRel;
        if (std::fabs(delta) > CueDiffRow::kTolerance)
            return CompareFormat::deltaColor(delta);
    }
    return Palette::secondary();
}

// Relies on the class stored in the row and doesn't work it out again from the times. The
// inTolerance case breaks out to the final return, so a result exists for any value. As there is
// no default case, compilers that check enum switches can warn when a new enumerator is left out.
CuesTab::ChangeLabel CuesTab::changeLabel(CueChange change)
{
    switch (change) {
    case CueChange::moved:
        return {QStringLiteral("MOVED"), Palette::secondary()};
    case CueChange::added:
        return {QStringLiteral("ADDED IN B"), CompareFormat::green()};
    case CueChange::dropped:
        return {QStringLiteral("DROPPED IN B"), CompareFormat::red()};
    case CueChange::inTolerance:
        break;
    }
    return {QStringLiteral("IN TOLERANCE"), Palette::withOpacity(Palette::secondary(), 0.55)};
}

CuesTab::CuesTab(const RehearsalComparison& comparison, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CuesTab"));
    auto* stack = column(this, 14);
    stack->addWidget(label(summaryText(comparison), Typography::systemFont(13, Weight::Semibold), Palette::primary(),
                           this, QStringLiteral("summary")));
    stack->addWidget(wrapped(label(
        QStringLiteral("Matched by cue number. Times are show-relative (from Show Start), so a later curtain doesn't "
                       "make every cue look moved, only real shifts show a delta."),
        Typography::font(Typography::TextStyle::Caption), Palette::secondary(), this)));

    // The table is a column of separate row widgets, not a grid, so only equal cell widths line
    // the header up with the cues. The widths 64, 54, 70, 70 and 96 stand both in the header array
    // and in the cue loop and must change together. With a margin of 12 and five gaps of 10,
    // CHANGE starts at 12 + 354 + 50 = 416 in each row.
    auto* table = new CompareBox(this);
    table->setObjectName(QStringLiteral("cueTable"));
    table->setOutline(Palette::withOpacity(Palette::secondary(), 0.15));
    table->setRadius(10);
    auto* rows = column(table, 0);

    // Returns the row together with its layout, so the caller can add cells directly. Header and
    // cue rows get their margins and spacing from this one place, which the alignment of the
    // columns also depends on.
    const auto makeRow = [table](bool header) {
        auto* row = new CompareBox(table);
        if (header)
            row->setFill(Palette::withOpacity(Palette::secondary(), 0.05));
        row->setObjectName(header ? QStringLiteral("cueHeader") : QStringLiteral("cueRow"));
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(12, 9, 12, 9);
        l->setSpacing(10);
        return std::pair{row, l};
    };
    {
        auto [row, l] = makeRow(true);
        const QFont font = Typography::monospacedFont(9.5, Weight::Bold);
        const struct {
            const char* title;
            int width;
            Qt::Alignment align;
        } columns[] = {{"CUE", 64, Qt::AlignLeft},   {"SRC", 54, Qt::AlignLeft},     {"A", 70, Qt::AlignRight},
                       {"B", 70, Qt::AlignRight},    {"SHIFT", 96, Qt::AlignRight},  {"CHANGE", 0, Qt::AlignLeft}};
        // A width of 0 marks the flexible column. It gets stretch 1 while the others get 0, so
        // CHANGE takes whatever width is left; the cue rows below do the same for their last cell.
        for (const auto& c : columns)
            l->addWidget(cell(label(QString::fromLatin1(c.title), font, Palette::tertiary(), row), c.width, c.align, row),
                         c.width == 0 ? 1 : 0);
        rows->addWidget(row);
        rows->addWidget(CompareParts::divider(1, table));
    }
    for (const CueDiffRow& r : comparison.cues) {
        auto [row, l] = makeRow(false);
        l->addWidget(cell(label(r.number, Typography::monospacedFont(12, Weight::Semibold), Palette::primary(), row,
                                QStringLiteral("cue.number")),
                          64, Qt::AlignLeft, row));
        const CompareFormat::Badge badge = CompareFormat::sourceBadge(r.source);
        auto* capsule = new CompareBox(row);
        capsule->setObjectName(QStringLiteral("cue.source"));
        capsule->setCapsule(true);
        capsule->setFill(Palette::withOpacity(badge.color, 0.13));
        // CompareBox paints a background but adds no padding, so these margins are what separates
        // the text from the rounded ends.
        auto* badgeLayout = new QHBoxLayout(capsule);
        badgeLayout->setContentsMargins(6, 2, 6, 2);
        badgeLayout->addWidget(label(badge.text, Typography::monospacedFont(9, Weight::Bold), badge.color, capsule,
                                     QStringLiteral("cue.sourceText")));
        l->addWidget(cell(capsule, 54, Qt::AlignLeft, row));
        const QFont timeFont = Typography::monospacedDigitFont(11.5);
        // The colour depends on the same optional as the text: a missing time is a dash in the
        // tertiary colour, while a real one uses the secondary colour.
        l->addWidget(cell(label(timeText(r.aRel), timeFont, r.aRel ? Palette::secondary() : Palette::tertiary(), row,
                                QStringLiteral("cue.a")),
                          70, Qt::AlignRight, row));
        l->addWidget(cell(label(timeText(r.bRel), timeFont, r.bRel ? Palette::secondary() : Palette::tertiary(), row,
                                QStringLiteral("cue.b")),
                          70, Qt::AlignRight, row));
        l->addWidget(cell(label(shiftText(r), Typography::monospacedDigitFont(11.5, Weight::Medium), shiftColor(r), row,
                                QStringLiteral("cue.shift")),
                          96, Qt::AlignRight, row));
        const ChangeLabel change = changeLabel(r.change);
        l->addWidget(cell(label(change.text, Typography::monospacedFont(10, Weight::Bold), change.color, row,
                                QStringLiteral("cue.change")),
                          0, Qt::AlignLeft, row),
                     1);
        rows->addWidget(row);
        rows->addWidget(CompareParts::divider(0.4, table));
    }
    stack->addWidget(table);
    stack->addStretch(1);
}

// --- Notes ---

NotesTab::NotesTab(const NotesDiff& diff, const QMap<QString, QString>& deptColors, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("NotesTab"));
    auto* stack = column(this, 14);
    stack->addWidget(label(QStringLiteral("Notes across the two runs"), Typography::systemFont(13, Weight::Semibold),
                           Palette::primary(), this));
    stack->addWidget(wrapped(label(QString::fromUtf16(u"Matched by department and text. \u201CStill open\u201D, came up "
                                                      u"both nights and hasn't been cleared, is the list that matters."),
                                   Typography::font(Typography::TextStyle::Caption), Palette::secondary(), this)));
    auto* columns = new QHBoxLayout;
    columns->setSpacing(14);
    // Describes the columns as data so that one loop can build them all. The notes pointers refer
    // to lists inside diff, which the caller keeps alive during this call; they are not stored
    // beyond it. Only cleared notes are struck through.
    const struct {
        QString title;
        QColor color;
        const QList<DiffNote>* notes;
        bool struck;
        QString name;
    } specs[] = {
        {QStringLiteral("Still open"), CompareFormat::red(), &diff.recurring, false, QStringLiteral("stillOpen")},
        {QStringLiteral("Cleared since A"), CompareFormat::green(), &diff.resolved, true, QStringLiteral("cleared")},
        {QStringLiteral("New in B"), CompareFormat::sideBColor(), &diff.fresh, false, QStringLiteral("newInB")},
    };
    for (const auto& spec : specs) {
        auto* col = new QWidget(this);
        col->setObjectName(spec.name);
        auto* l = column(col, 10);
        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        header->addWidget(CompareParts::dot(9, spec.color, col), 0, Qt::AlignVCenter);
        header->addWidget(label(spec.title, Typography::systemFont(12, Weight::Semibold), Palette::primary(), col,
                                QStringLiteral("columnTitle")));
        header->addStretch(1);
        header->addWidget(label(QString::number(spec.notes->size()), Typography::monospacedFont(10), Palette::tertiary(),
                                col, QStringLiteral("columnCount")));
        l->addLayout(header);
        // An empty column keeps its heading with a count of 0 and says "None"; the loop after this
        // then has nothing to add.
        if (spec.notes->isEmpty())
            l->addWidget(label(QStringLiteral("None"), Typography::systemFont(11), Palette::tertiary(), col,
                               QStringLiteral("none")));
        for (const DiffNote& note : *spec.notes) {
            // Looked up once per note and used for both the leading bar and the department name,
            // so the two match.
            const QColor dept = CompareFormat::departmentColor(note.category, deptColors);
            auto* card = new CompareBox(col);
            card->setObjectName(QStringLiteral("noteCard"));
            card->setFill(Palette::withOpacity(Palette::secondary(), 0.05));
            card->setLeadingBar(dept);
            card->setRadius(8);
            auto* cl = column(card, 4);
            cl->setContentsMargins(10, 10, 10, 10);
            cl->addWidget(label(displayName(note.category).toUpper(), Typography::monospacedFont(9, Weight::Bold), dept,
                                card, QStringLiteral("noteDepartment")));
            // StruckLabel derives from PlainLabel, so the conditional finds a common pointer type
            // without a cast. The settings that follow apply to both kinds, although StruckLabel's
            // constructor has already made some of them.
            QLabel* text = spec.struck
                               ? new StruckLabel(note.text, Palette::withOpacity(CompareFormat::green(), 0.6), card)
                               : new PlainLabel(card);
            // Notes come from phones and the cloud: plain text.
            text->setTextFormat(Qt::PlainText);
            // Must come after the format is set: in QLabel's automatic mode, text that looks like
            // markup would be shown as rich text.
            text->setText(note.text);
            text->setObjectName(QStringLiteral("noteText"));
            text->setWordWrap(true);
            // StruckLabel reads the font anew at each paint, so its strokes use this size even
            // though the font is set after the text.
            text->setFont(Typography::systemFont(12));
            // The change is made on a copy of the palette and has no effect until it is set on the
            // label again. WindowText is the role QLabel normally uses for its text.
            QPalette palette = text->palette();
            palette.setColor(QPalette::WindowText, spec.struck ? Palette::secondary() : Palette::primary());
            text->setPalette(palette);
            cl->addWidget(text);
            l->addWidget(card);
        }
        // Equal stretch shares the width between the columns. Top alignment lets a short column
        // keep its own height and start level with a longer one.
        columns->addWidget(col, 1, Qt::AlignTop);
    }
    stack->addLayout(columns);
    stack->addStretch(1);
}

// --- Incidents ---

QString IncidentsTab::countSubtitle(int count)
{
    if (count == 0)
        return QStringLiteral("Clean run");
    // The second placeholder receives only the plural ending. For a count of 1 that is an empty
    // string, which still replaces the marker and gives "1 incident".
    return QStringLiteral("%1 incident%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

IncidentsTab::IncidentsTab(const RehearsalComparison& comparison, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IncidentsTab"));
    auto* stack = column(this, 16);
    stack->addWidget(
        label(QStringLiteral("Technical incidents"), Typography::systemFont(13, Weight::Semibold), Palette::primary(), this));
    stack->addWidget(wrapped(label(
        QStringLiteral("Source drops and timecode faults logged live during each run, a direct show-readiness signal."),
        Typography::font(Typography::TextStyle::Caption), Palette::secondary(), this)));

    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    // Builds the box for one side, with the tab as its parent through the captured this. Number,
    // number colour and subtitle all derive from the same count, so a green 0 goes with "Clean
    // run".
    const auto countCard = [this](const QString& letter, int count, const LibraryRecording& recording,
                                  const QColor& color, const QString& name) {
        auto* card = new CompareBox(this);
        card->setObjectName(name);
        card->setFill(Palette::withOpacity(color, 0.08));
        card->setOutline(Palette::withOpacity(Palette::secondary(), 0.15));
        card->setRadius(12);
        auto* l = column(card, 4);
        l->setContentsMargins(15, 15, 15, 15);
        l->addWidget(label(letter + QStringLiteral(" \u00B7 ") + CompareFormat::takeName(recording),
                           Typography::monospacedFont(10, Weight::Bold), color, card, QStringLiteral("sideLabel")));
        l->addWidget(label(QString::number(count), Typography::monospacedDigitFont(26, Weight::Bold),
                           count == 0 ? CompareFormat::green() : Palette::primary(), card, QStringLiteral("count")));
        l->addWidget(label(countSubtitle(count), Typography::systemFont(11.5), Palette::secondary(), card,
                           QStringLiteral("subtitle")));
        return card;
    };
    cards->addWidget(countCard(QStringLiteral("A"), comparison.incidents.countA, comparison.a.recording,
                               CompareFormat::sideAColor(), QStringLiteral("countA")),
                     1);
    cards->addWidget(countCard(QStringLiteral("B"), comparison.incidents.countB, comparison.b.recording,
                               CompareFormat::sideBColor(), QStringLiteral("countB")),
                     1);
    stack->addLayout(cards);

    // The choice depends on the list of rows, while the cards above show countA and countB. One of
    // the two boxes is added, not both.
    if (comparison.incidents.rows.isEmpty()) {
        auto* clean = new CompareBox(this);
        clean->setObjectName(QStringLiteral("cleanRun"));
        clean->setFill(Palette::withOpacity(CompareFormat::green(), 0.09));
        clean->setRadius(10);
        auto* l = new QHBoxLayout(clean);
        l->setContentsMargins(14, 14, 14, 14);
        l->setSpacing(10);
        auto* seal = new PlainLabel(clean);
        // The pixel ratio is passed along so that the symbol can be rendered for a high-density
        // screen. It is read once, while the tab is being built.
        seal->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark.seal.fill"), SymbolIcon::boxSizeForPointSize(12.5),
                                           CompareFormat::green(), devicePixelRatioF()));
        l->addWidget(seal);
        l->addWidget(wrapped(label(QStringLiteral("Both runs recorded end to end with no source or timecode incidents."),
                                   Typography::systemFont(12.5, Weight::Medium), Palette::primary(), clean)),
                     1);
        stack->addWidget(clean);
    } else {
        auto* list = new CompareBox(this);
        list->setObjectName(QStringLiteral("incidentList"));
        list->setOutline(Palette::withOpacity(Palette::secondary(), 0.15));
        list->setRadius(10);
        auto* rows = column(list, 0);
        for (const IncidentRow& r : comparison.incidents.rows) {
            // A two-way test: a side other than a is drawn as B. The badge letter below repeats
            // the test, so the two must stay in step.
            const QColor sideColor = r.side == ComparisonSide::a ? CompareFormat::sideAColor() : CompareFormat::sideBColor();
            auto* row = new QWidget(list);
            row->setObjectName(QStringLiteral("incidentRow"));
            auto* l = new QHBoxLayout(row);
            l->setContentsMargins(12, 10, 12, 10);
            l->setSpacing(12);
            auto* badge = new CompareBox(row);
            badge->setObjectName(QStringLiteral("incidentBadge"));
            badge->setFill(Palette::withOpacity(sideColor, 0.12));
            badge->setRadius(5);
            badge->setFixedWidth(22);
            auto* bl = new QHBoxLayout(badge);
            bl->setContentsMargins(0, 2, 0, 2);
            QLabel* letter = label(r.side == ComparisonSide::a ? QStringLiteral("A") : QStringLiteral("B"),
                                   Typography::monospacedFont(10, Weight::Bold), sideColor, badge,
                                   QStringLiteral("incidentSide"));
            letter->setAlignment(Qt::AlignCenter);
            bl->addWidget(letter);
            l->addWidget(badge);
            // The moment is converted to the computer's local time zone before formatting, so a
            // value held in UTC reads as local time of day. The date is not shown.
            QLabel* time = label(r.wallClock.toLocalTime().toString(QStringLiteral("HH:mm:ss")),
                                 Typography::monospacedFont(11), Palette::secondary(), row, QStringLiteral("incidentTime"));
            // Together with the 22 pixel badge this fixed width makes the titles start at the same
            // place in each row: 12 + 22 + 12 + 72 + 12 = 130 pixels from the left.
            time->setFixedWidth(72);
            l->addWidget(time);
            auto* texts = new QWidget(row);
            auto* tl = column(texts, 1);
            tl->addWidget(label(r.title, Typography::systemFont(12.5), Palette::primary(), texts,
                                QStringLiteral("incidentTitle")));
            // Without a detail no second label is added, so the row stays as low as its title
            // allows instead of holding a blank line.
            if (!r.detail.isEmpty())
                tl->addWidget(label(r.detail, Typography::systemFont(11), Palette::secondary(), texts,
                                    QStringLiteral("incidentDetail")));
            l->addWidget(texts);
            l->addStretch(1);
            // Here side B's colour marks a weak incident, whichever run it came from, and the
            // others are red. The side itself is told by the badge alone.
            QWidget* d = CompareParts::dot(8, r.isWeak ? CompareFormat::sideBColor() : CompareFormat::red(), row);
            // dot() has already named the widget "compareDot"; this replaces that name, so the
            // incident dots can be found separately.
            d->setObjectName(QStringLiteral("incidentDot"));
            l->addWidget(d);
            rows->addWidget(row);
            rows->addWidget(CompareParts::divider(0.4, list));
        }
        stack->addWidget(list);
    }
    stack->addStretch(1);
}

// --- Side by side ---

SideBySidePlaceholder::SideBySidePlaceholder(const RehearsalComparison&, QWidget* parent) : QWidget(parent)
{
    // The comparison parameter has no name because nothing here reads it: the page looks the same
    // for any pair of runs.
    setObjectName(QStringLiteral("SideBySidePlaceholder"));
    auto* stack = column(this, 14);
    stack->setContentsMargins(0, 50, 0, 50);
    auto* symbol = new PlainLabel(this);
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("rectangle.on.rectangle.angled"),
                                         SymbolIcon::boxSizeForPointSize(34), CompareFormat::sideAColor(),
                                         devicePixelRatioF()));
    stack->addWidget(symbol, 0, Qt::AlignHCenter);
    stack->addWidget(label(QStringLiteral("Synced side-by-side playback"), Typography::systemFont(15, Weight::Semibold),
                           Palette::primary(), this),
                     0, Qt::AlignHCenter);
    QLabel* body = wrapped(label(
        QStringLiteral("Coming next: both recordings in one scrubber, labelled in cue numbers. Drag it or jump by cue "
                       "and each recording seeks to its own timestamp for that cue, so you're always watching the same "
                       "beat, not the same clock time."),
        Typography::systemFont(12.5), Palette::secondary(), this, QStringLiteral("body")));
    // This centres the lines of text inside the label, while the alignment given to addWidget
    // centres the label in the tab. Both are needed once the text wraps within the 460 pixel
    // limit.
    body->setAlignment(Qt::AlignHCenter);
    body->setMaximumWidth(460);
    stack->addWidget(body, 0, Qt::AlignHCenter);
    stack->addWidget(label(QStringLiteral("For now, open either recording from the library to play it."),
                           Typography::font(Typography::TextStyle::Caption), Palette::tertiary(), this),
                     0, Qt::AlignHCenter);
}

}  // namespace corvallet
