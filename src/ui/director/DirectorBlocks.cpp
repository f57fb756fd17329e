/*
 * Paints the director's beat rows and builds the small heading, cue and note widgets of the NOW /
 * NEXT card. The delegate keeps no data per row: it reads label, time and flags from the index's
 * DirectorBeatRole values and compares them with the State last handed to setState(). The widgets
 * take their size from setScale(), which each constructor calls once so that fonts are in place
 * before the first content arrives. Their text getters read the labels back, so they report what
 * is displayed.
 */
#include "ui/director/DirectorBlocks.h"

#include "ui/cuepanels/CueListDecorations.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/Typography.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

namespace {

QColor rowColour(bool cuepoint)
{
    return cuepoint ? Palette::green() : Palette::accentBlue();
}

QString colourStyle(const QColor& colour)
{
    return QStringLiteral("color: %1;").arg(Palette::cssRgba(colour));
}

// The cue's source badge, painted at its own width.
class SourceBadge : public QWidget {
public:
    explicit SourceBadge(QWidget* parent) : QWidget(parent) {}
    // The badge's width depends on the source, so the fixed size is set again with each one,
    // rounded up so that a fractional width is not cut off. A source without a style hides the
    // badge, and the row layout then gives its space to the labels.
    void setSource(CueSource source)
    {
        m_source = source;
        setFixedSize(int(std::ceil(CueSourceBadge::width(source))), 18);
        setVisible(CueSourceBadge::style(source).has_value());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        CueSourceBadge::paint(p, 0, height() / 2.0, m_source);
    }

private:
    CueSource m_source = CueSource::unknown;
};

}  // namespace

// ---- Beat rows ----

bool DirectorBeatRowDelegate::isCurrent(const DirBeat& beat) const
{
    return DirectorControls::isCurrentBeat(m_state.beats, m_state.current, beat.label, beat.time);
}

// Only the label font sets the height, since the sublabel and readout share its baseline in
// smaller type. At scale 1 that is the height of a 30 point bold line plus 20.
QSize DirectorBeatRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QFontMetricsF label(Typography::systemFont(labelPointSize(), Typography::Weight::Bold));
    return {option.rect.width(), int(std::ceil(label.height() + 2 * verticalPadding()))};
}

void DirectorBeatRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    DirBeat beat;
    beat.label = index.data(DirectorBeatRole::label).toString();
    beat.sublabel = index.data(DirectorBeatRole::sublabel).toString();
    beat.time = index.data(DirectorBeatRole::time).toDouble();
    beat.isCuepoint = index.data(DirectorBeatRole::isCuepoint).toBool();
    const bool current = isCurrent(beat);
    const bool past = isPast(beat);
    const QColor colour = rowColour(beat.isCuepoint);
    // Current is tested first: a beat that is being played can already count as past, and would
    // otherwise be drawn faded.
    const QColor text = current ? Palette::primary() : past ? Palette::tertiary() : Palette::secondary();
    const double scale = m_state.scale;

    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF row = option.rect;
    if (current) {
        p.fillRect(row, Palette::withOpacity(colour, 0.14));
        p.fillRect(QRectF(row.left(), row.top(), 4, row.height()), colour);
    }
    // The inset counts the 4 point bar even on rows without one, so the text does not shift when a
    // row becomes current.
    double x = row.left() + 4 + 14;
    const double right = row.right() - 14;

    const QFont labelFont = Typography::systemFont(30 * scale, Typography::Weight::Bold);
    const QFont subFont = Typography::systemFont(20 * scale, current ? Typography::Weight::Semibold : Typography::Weight::Regular);
    const QFont timeFont = Typography::monospacedFont(13 * scale);
    const QFontMetricsF labelMetrics(labelFont);
    const double baseline = row.top() + verticalPadding() + labelMetrics.ascent();

    // The time readout and the badge, from the trailing edge.
    const QString readout = index.data(DirectorBeatRole::readout).toString();
    const bool showTimecode = index.data(DirectorBeatRole::readoutIsShowTimecode).toBool();
    const QFontMetricsF timeMetrics(timeFont);
    const double readoutWidth = timeMetrics.horizontalAdvance(readout);
    p.setFont(timeFont);
    p.setPen(showTimecode ? Palette::withOpacity(Palette::green(), 0.75) : Palette::tertiary());
    p.drawText(QPointF(right - readoutWidth, baseline), readout);
    // From here on, trailing is the right limit for whatever is drawn next; the badge, when there
    // is one, moves it further left by its width and a gap of 8.
    double trailing = right - readoutWidth - 8;
    if (beat.isCuepoint) {
        const QFont badgeFont = Typography::monospacedFont(9, Typography::Weight::Heavy);
        const QFontMetricsF badgeMetrics(badgeFont);
        const QString badge = QStringLiteral("CUEPOINT");
        const QSizeF size(badgeMetrics.horizontalAdvance(badge) + 12, badgeMetrics.height() + 4);
        // The top lies one ascent and 2 points above the shared baseline and the height adds 4, so
        // the centred text lands on the same baseline as the label. The badge type stays at 9
        // points at every scale.
        const QRectF box(trailing - size.width(), baseline - badgeMetrics.ascent() - 2, size.width(), size.height());
        QPainterPath capsule;
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        p.fillPath(capsule, Palette::withOpacity(Palette::green(), 0.15));
        p.setFont(badgeFont);
        p.setPen(Palette::green());
        p.drawText(box, Qt::AlignCenter, badge);
        trailing = box.left() - 8;
    }

    // Label (at least 110 points wide) and sublabel.
    const QString label = beat.label.isEmpty() ? QStringLiteral("\u2014") : beat.label;
    p.setFont(labelFont);
    p.setPen(text);
    const QString shownLabel = labelMetrics.elidedText(label, Qt::ElideRight, std::max(0.0, trailing - x));
    p.drawText(QPointF(x, baseline), shownLabel);
    // Short labels still take 110 points, which lines up their sublabels: a label 70 wide puts the
    // sublabel at 18 + 110 + 14 = 142 from the row's left edge, one 200 wide at 232.
    x += std::max(110.0, labelMetrics.horizontalAdvance(shownLabel)) + 14;
    if (!beat.sublabel.isEmpty() && x < trailing) {
        p.setFont(subFont);
        p.drawText(QPointF(x, baseline), QFontMetricsF(subFont).elidedText(beat.sublabel, Qt::ElideRight, trailing - x));
    }
    p.setPen(QPen(Palette::withOpacity(Palette::separator(), 0.35), 1));
    p.drawLine(QPointF(row.left(), row.bottom()), QPointF(row.right(), row.bottom()));
    p.restore();
}

// ---- Heading row ----

DirectorHeadingRow::DirectorHeadingRow(const QString& title, const QColor& colour, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_title = new PlainLabel(title, this);
    m_title->setStyleSheet(colourStyle(colour));
    m_detail = new PlainLabel(this);
    m_detail->setStyleSheet(colourStyle(colour));
    m_detail->hide();
    row->addWidget(m_title);
    row->addStretch(1);
    row->addWidget(m_detail);
    setScale(1);
}

void DirectorHeadingRow::setDetail(const std::optional<QString>& detail)
{
    // No detail clears the text as well as hiding the label; an empty string given as a detail
    // leaves the label shown.
    m_detail->setText(detail.value_or(QString()));
    m_detail->setVisible(detail.has_value());
}

void DirectorHeadingRow::setScale(double scale)
{
    QFont title = Typography::systemFont(12 * scale, Typography::Weight::Heavy);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    m_title->setFont(title);
    m_detail->setFont(Typography::monospacedFont(14 * scale, Typography::Weight::Bold));
}

QString DirectorHeadingRow::detail() const
{
    // Asks isHidden() rather than isVisible(), which is also false while a parent is not on screen
    // and would report a set detail as missing.
    return m_detail->isHidden() ? QString() : m_detail->text();
}

// ---- Cue block ----

DirectorCueBlock::DirectorCueBlock(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_badge = new SourceBadge(this);
    m_title = new PlainLabel(this);
    m_label = new PlainLabel(this);
    m_label->setStyleSheet(colourStyle(Palette::secondary()));
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    setScale(1);
}

void DirectorCueBlock::setCue(const CueEvent& cue)
{
    m_source = cue.source;
    // The cast holds because the constructor is the only place that sets m_badge, and it makes a
    // SourceBadge; the header declares a plain QWidget because the class is local to this file.
    static_cast<SourceBadge*>(m_badge)->setSource(cue.source);
    m_title->setText(cue.displayTitle());
    m_label->setText(cue.cleanLabel());
    m_label->setVisible(!cue.cleanLabel().isEmpty());
}

void DirectorCueBlock::setScale(double scale)
{
    m_scale = scale;
    m_title->setFont(Typography::monospacedFont(30 * scale, Typography::Weight::Bold));
    m_label->setFont(Typography::systemFont(19 * scale, Typography::Weight::Medium));
}

QString DirectorCueBlock::titleText() const
{
    return m_title->text();
}

QString DirectorCueBlock::labelText() const
{
    return m_label->isHidden() ? QString() : m_label->text();
}

double DirectorCueBlock::titlePointSize() const
{
    return 30 * m_scale;
}

// ---- Note block ----

DirectorNoteBlock::DirectorNoteBlock(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    m_dot = new PlainLabel(this);
    m_department = new PlainLabel(this);
    line->addWidget(m_dot, 0, Qt::AlignVCenter);
    line->addWidget(m_department, 1, Qt::AlignVCenter);
    column->addLayout(line);
    m_text = new PlainLabel(this);
    m_text->setWordWrap(true);
    column->addWidget(m_text);
    setScale(1);
}

// The colour has to be stored before the closing setScale() call, because the dot's style sheet is
// built there from m_colour. The capitals are made here, so departmentText() returns them too.
void DirectorNoteBlock::setNote(const NoteEvent& note, const QString& department, const QColor& colour)
{
    m_colour = colour;
    m_department->setText(department.toUpper());
    m_department->setStyleSheet(colourStyle(colour));
    m_text->setText(note.text);
    setScale(m_scale);
}

void DirectorNoteBlock::setScale(double scale)
{
    m_scale = scale;
    // Rounded to whole pixels and never below 1, so the dot cannot vanish at small scales. Scale 1
    // gives 7 with a radius of 3; scale 1.5 gives 10.5, rounded to 11, with a radius of 5.
    const int dot = std::max(1, int(std::lround(7 * scale)));
    m_dot->setFixedSize(dot, dot);
    m_dot->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(Palette::cssRgba(m_colour)).arg(dot / 2));
    QFont department = Typography::systemFont(10 * scale, Typography::Weight::Bold);
    department.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    m_department->setFont(department);
    m_text->setFont(Typography::systemFont(17 * scale, Typography::Weight::Medium));
}

QString DirectorNoteBlock::departmentText() const
{
    return m_department->text();
}

QString DirectorNoteBlock::noteText() const
{
    return m_text->text();
}

double DirectorNoteBlock::notePointSize() const
{
    return 17 * m_scale;
}

}  // namespace corvallet
