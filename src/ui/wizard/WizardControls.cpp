/*
 * Builds the wizard's widgets as plain views: the page passes values in, and a user's action comes
 * back as a signal that the page has to act on. A choice card reports a click or Space through
 * chosen() but leaves its own selection alone until setSelected() is called. The port entry keeps
 * the last usable number beside its text, reports a new one while it is typed and tidies the text
 * when editing ends. Setters called by the page change the display without emitting these signals,
 * so a page can refresh a control without hearing its own change back.
 */
#include "ui/wizard/WizardControls.h"
#include "project/NewShowState.h"

#include "foundation/NumberText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QComboBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

namespace {

// Works on a copy of the label's palette and sets it back, so the other colour roles stay as they
// were.
void wizardTint(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QColor whiteAt(qreal opacity)
{
    QColor colour(Qt::white);
    colour.setAlphaF(opacity);
    return colour;
}

}  // namespace

OptionCard::OptionCard(const QString& title, const QString& subtitle, bool selected, QWidget* parent)
    : QFrame(parent), m_selected(selected)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new PlainLabel(title, this);
    m_title->setFont(Typography::systemFont(14, Typography::Weight::Semibold));
    m_subtitle = new PlainLabel(subtitle, this);
    m_subtitle->setFont(Typography::systemFont(11.5));
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_check = new PlainLabel(this);
    // Drawn once, in white, because the tick shows only over the accent fill of a selected card.
    m_check->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), 18, Qt::white, devicePixelRatioF()));
    row->addWidget(m_check);
    // Called directly because setSelected() returns early when the value is unchanged, which would
    // leave a new card unstyled.
    restyle();
}

QString OptionCard::title() const
{
    return m_title->text();
}

void OptionCard::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    restyle();
}

void OptionCard::restyle()
{
    wizardTint(m_title, Qt::white);
    wizardTint(m_subtitle, m_selected ? whiteAt(0.85) : Palette::secondary());
    m_check->setVisible(m_selected);
    // The fill is drawn in paintEvent() from m_selected, so the card needs a repaint as well as
    // new label colours.
    update();
}

void OptionCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the outline on pixel centres: a card 100 wide gets a path from 0.5
    // to 99.5.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, m_selected ? Palette::accentBlue() : whiteAt(0.05));
    if (hasFocus()) {
        painter.setPen(QPen(Palette::accentBlue().lighter(140), 1.5));
        painter.drawPath(path);
    }
}

void OptionCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the card cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit chosen();
}

void OptionCard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        emit chosen();
        return;
    }
    // Other keys go to the base class, which leaves them unhandled for the parent widget.
    QFrame::keyPressEvent(event);
}

OptionCard* optionCard(const QString& title, const QString& subtitle, bool selected, QWidget* parent)
{
    return new OptionCard(title, subtitle, selected, parent);
}

QWidget* fieldLabel(const QString& label, bool required, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* text = new PlainLabel(label, box);
    text->setFont(Typography::systemFont(12, Typography::Weight::Semibold));
    wizardTint(text, Palette::secondary());
    row->addWidget(text);
    if (required) {
        auto* mark = new PlainLabel(QStringLiteral("required"), box);
        mark->setObjectName(QStringLiteral("requiredMark"));
        mark->setFont(Typography::systemFont(10));
        wizardTint(mark, Palette::accentBlue());
        row->addWidget(mark);
    }
    row->addStretch(1);
    return box;
}

// Typing and finishing are handled apart so the text is not rewritten under the cursor. Typing
// 70000 over an empty field reports 7, 70, 700, 7000 and then 65535 while the text still reads
// 70000; take() then rewrites it to 65535 without a second signal, as m_port already holds that
// value.
PortField::PortField(quint16 port, QWidget* parent) : QLineEdit(parent)
{
    setFixedWidth(110);
    // Empty text and a lone minus sign match too, so editingFinished still fires for them and
    // take() can deal with them. Twelve digits fit easily in a qint64.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,12}")), this));
    setPort(port);
    connect(this, &QLineEdit::editingFinished, this, &PortField::take);
    // textEdited comes from user edits only, not from setText(), so setPort() cannot trigger this
    // handler.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& typed) {
        if (const std::optional<qint64> value = parseInteger(typed)) {
            const quint16 port = clampPort(*value);
            if (port != m_port) {
                m_port = port;
                emit portChanged(m_port);
            }
        }
    });
}

quint16 PortField::clampPort(qint64 typed)
{
    // Clamped while still 64 bits wide: narrowing first would turn 70000 into 4464. A negative
    // entry becomes 0.
    return quint16(std::clamp<qint64>(typed, 0, 65535));
}

void PortField::setPort(quint16 port)
{
    m_port = port;
    // Plain digits: no locale's digit grouping.
    setText(QString::number(port));
}

void PortField::take()
{
    if (const std::optional<qint64> value = parseInteger(text())) {
        const quint16 port = clampPort(*value);
        // Compared before setPort(), which overwrites m_port.
        const bool changed = port != m_port;
        setPort(port);
        if (changed)
            emit portChanged(m_port);
    } else {
        // Text that gives no number falls back to the last port, with no signal.
        setPort(m_port);
    }
}

PortField* portField(quint16 port, QWidget* parent)
{
    return new PortField(port, parent);
}

CheckRow::CheckRow(bool passed, const QString& title, const QString& detail, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_symbol = new PlainLabel(this);
    m_symbol->setObjectName(QStringLiteral("checkSymbol"));
    // Keeps the symbol beside the heading when the detail wraps over several lines.
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* heading = new PlainLabel(title, this);
    heading->setFont(Typography::systemFont(13, Typography::Weight::Semibold));
    m_detail = new PlainLabel(detail, this);
    m_detail->setFont(Typography::systemFont(11.5));
    m_detail->setWordWrap(true);
    wizardTint(m_detail, Palette::secondary());
    texts->addWidget(heading);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    // Starting from the opposite value gets the first setPassed() past its unchanged check, so the
    // symbol is drawn.
    m_passed = !passed;
    setPassed(passed);
}

QString CheckRow::symbolName() const
{
    return m_passed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle.dotted");
}

void CheckRow::setPassed(bool passed)
{
    if (m_passed == passed)
        return;
    // Must be set before the pixmap is made, since symbolName() reads it.
    m_passed = passed;
    const int size = SymbolIcon::boxSizeForPointSize(15);
    m_symbol->setPixmap(SymbolIcon::pixmap(symbolName(), size, passed ? Palette::green() : Palette::secondary(),
                                           devicePixelRatioF()));
}

QString CheckRow::detail() const
{
    return m_detail->text();
}

void CheckRow::setDetail(const QString& detail)
{
    m_detail->setText(detail);
}

CheckRow* checkRow(bool passed, const QString& title, const QString& detail, QWidget* parent)
{
    return new CheckRow(passed, title, detail, parent);
}

QLabel* pageText(const QString& text, qreal size, const QColor& colour, QWidget* parent, Typography::Weight weight)
{
    auto* label = new PlainLabel(text, parent);
    label->setFont(Typography::systemFont(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

// The label over a group of fields: the title in capitals, small and dim.
QLabel* sectionLabel(const QString& title, QWidget* parent)
{
    QLabel* label = pageText(title.toUpper(), 11, Palette::tertiary(), parent, Typography::Weight::Semibold);
    QFont font = label->font();
    // The spacing is 0.12 of the text size, 1.32 pixels here; the 11 has to match the size given
    // to pageText() above.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.12 * 11);
    label->setFont(font);
    label->setContentsMargins(0, 6, 0, 0);
    return label;
}

// A labelled entry of a set-up page: the field label over its field.
QVBoxLayout* labelledField(const QString& label, QWidget* field, QWidget* page)
{
    // The column has no parent yet: the caller adds it to a layout, which then owns it.
    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    column->addWidget(fieldLabel(label, false, page));
    column->addWidget(field);
    return column;
}

QVBoxLayout* pageColumn(QWidget* page, int spacing)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // Packs the content at the top, leaving spare height below it.
    column->setAlignment(Qt::AlignTop);
    return column;
}

// "Channel 1" ... "Channel N" for the device's channels, the current one
// chosen; a single channel leaves the picker disabled.
void fillChannelPicker(QComboBox* picker, const std::optional<AudioDevice>& device, int current)
{
    // Refilling would otherwise emit index changes that a page could take for the user's choice.
    const QSignalBlocker quiet(picker);
    picker->clear();
    const int count = NewShowState::channelCount(device);
    for (int i = 0; i < count; ++i)
        picker->addItem(QStringLiteral("Channel %1").arg(i + 1), i);
    // A channel beyond the device's range falls back to the last one: index 5 on a two-channel
    // device selects index 1, "Channel 2". With signals blocked, the caller is not told of the
    // difference. The clamp needs a count of at least 1.
    picker->setCurrentIndex(std::clamp(current, 0, count - 1));
    picker->setEnabled(count >= 2);
}

}  // namespace corvallet
