/*
 * A transparent line edit takes the keys, a sibling widget above it paints the boxes, and a button
 * empties the text. Typed text goes through writeFromInput(), which filters it, stores it in the
 * binding or, without one, in m_local, emits pinEdited() and calls refresh(). refresh() reads the
 * text back through pin() and brings the input, the button and the boxes in line with it, so the
 * stored text decides what is shown, not the line edit.
 */
#include "PINPadField.h"

#include "Palette.h"
#include "SymbolIcon.h"
#include "Typography.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace corvallet {

namespace {

// Four 42-point boxes 10 apart make a 198-point row centred on the 196-point
// area, so the row overhangs it by one point on either side: the widget starts
// one point before the area so that nothing is clipped.
constexpr int kPINRowOverhang = 1;
constexpr int kPINClearSize = 20;

}  // namespace

// The boxes drawn over the input; clicks pass through to it.
class PINPadField::Boxes : public QWidget {
public:
    // Holds no text of its own: each paint asks the field for pin() and activeBox(), so the field
    // only has to call update() after a change.
    explicit Boxes(PINPadField* field) : QWidget(field), m_field(field)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QString pin = m_field->pin();
        const int active = m_field->activeBox();
        QFont digitFont = Typography::monospacedFont(21, Typography::Weight::Semibold);
        p.setFont(digitFont);
        // A bound text longer than four characters shows only its first four; it is not filtered
        // on the way in from the binding.
        for (int i = 0; i < kLength; ++i) {
            const QRectF box = boxRect(i);
            QPainterPath shape;
            shape.addRoundedRect(box, 9, 9);
            p.fillPath(shape, Palette::withOpacity(Palette::controlBackground(), 0.5));
            QPen pen;
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            pen.setMiterLimit(10);
            if (i == active) {
                pen.setWidthF(2);
                pen.setColor(Palette::accentBlue());
            } else {
                pen.setWidthF(1.2);
                pen.setColor(i < pin.size() ? Palette::withOpacity(Palette::accentBlue(), 0.55)
                                            : Palette::withOpacity(Palette::secondary(), 0.3));
            }
            p.strokePath(shape, pen);
            if (i < pin.size()) {
                p.setPen(Palette::primary());
                p.drawText(box, Qt::AlignCenter, pin.mid(i, 1));
            }
        }
    }

private:
    PINPadField* m_field;
};

PINPadField::PINPadField(QWidget* parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::StrongFocus);

    m_input = new QLineEdit(this);
    m_input->setGeometry(kPINRowOverhang, 0, kAreaWidth, kAreaHeight);
    m_input->setFrame(false);
    m_input->setAccessibleName(QStringLiteral("PIN"));
    // Takes the keys without being seen: no text, caret, selection or frame.
    m_input->setStyleSheet(QStringLiteral(
        "QLineEdit { background: transparent; color: transparent; border: none;"
        " selection-background-color: transparent; selection-color: transparent; }"));
    m_input->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_input->installEventFilter(this);
    // Focus given to the field, by Tab or by setFocus(), lands in the input.
    setFocusProxy(m_input);

    // Siblings stack in the order they are created: the input lowest, then the boxes, then the
    // clear button.
    m_boxes = new Boxes(this);
    m_boxes->setGeometry(0, 0, kAreaWidth + 2 * kPINRowOverhang, kAreaHeight);

    m_clear = new QToolButton(this);
    m_clear->setAutoRaise(true);
    // A click on the button does not take the focus away from the input.
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->setToolTip(QStringLiteral("Clear PIN"));
    m_clear->setAccessibleName(QStringLiteral("Clear PIN"));
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; background: transparent; }"));
    const int iconSize = SymbolIcon::boxSizeForPointSize(14);
    m_clear->setIconSize(QSize(iconSize, iconSize));
    m_clear->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), Palette::secondary()));
    // The right edge is 1 + 196 + 24 = 221, the full width of the field, so the 20-point button
    // starts at 201, and at 12 from the top.
    const int clearRight = kPINRowOverhang + kAreaWidth + kClearOffset;
    m_clear->setGeometry(clearRight - kPINClearSize, (kAreaHeight - kPINClearSize) / 2, kPINClearSize, kPINClearSize);
    connect(m_clear, &QToolButton::clicked, this, &PINPadField::clear);

    // textEdited comes only from the user's edits, not from setText(), so showPIN() can rewrite
    // the input without starting another round.
    connect(m_input, &QLineEdit::textEdited, this, &PINPadField::writeFromInput);
    // Has to come last, since it touches the input, the boxes and the button.
    refresh();
}

QSize PINPadField::sizeHint() const
{
    return QSize(kPINRowOverhang + kAreaWidth + kClearOffset, kAreaHeight);
}

// Stops at the fourth digit, so "1a2-345" gives "1234".
QString PINPadField::filteredPIN(QStringView text)
{
    QString digits;
    for (const QChar c : text) {
        if (digits.size() == kLength)
            break;
        if (c.unicode() >= u'0' && c.unicode() <= u'9')
            digits.append(c);
    }
    return digits;
}

QRectF PINPadField::boxRect(int index)
{
    // Box 3 starts at 3 * 52 = 156 and ends at 198, the full width of the row with its overhang.
    return QRectF(index * (kBoxWidth + kBoxSpacing), 0, kBoxWidth, kAreaHeight);
}

int PINPadField::activeBox() const
{
    const int filled = int(pin().size());
    if (!m_input->hasFocus() || filled >= kLength)
        return -1;
    // The count of characters is also the index of the next empty box: with "12" entered, box 2,
    // the third, is active.
    return filled;
}

// Text typed before binding stays in m_local and is not copied to the binding; an invalid binding
// brings it back into view.
void PINPadField::bindPIN(Binding<QString> pin)
{
    m_binding = std::move(pin);
    if (m_binding.isValid())
        m_binding.observe(this, [this] { refresh(); });
    refresh();
}

QString PINPadField::pin() const
{
    return m_binding.isValid() ? m_binding.value() : m_local;
}

void PINPadField::writeFromInput(const QString& typed)
{
    const QString value = filteredPIN(typed);
    if (m_binding.isValid())
        m_binding.set(value);
    else
        m_local = value;
    // Emitted for each edit, even when the filter leaves the value as it was, as after typing a
    // letter.
    emit pinEdited(value);
    refresh();
}

void PINPadField::clear()
{
    if (m_binding.isValid())
        m_binding.set(QString());
    else
        m_local.clear();
    emit pinEdited(QString());
    // Puts the focus in the input so that a new PIN can be typed at once.
    m_input->setFocus(Qt::MouseFocusReason);
    refresh();
}

void PINPadField::showPIN(const QString& value)
{
    // The input holds exactly the bound text so that the next keystroke
    // appends to it (a fifth digit is then cut away by the filter).
    if (m_input->text() != value)
        m_input->setText(value);
    // The caret returns to the end on every refresh, even if a click had moved it within the
    // hidden text.
    m_input->setCursorPosition(int(value.size()));
}

void PINPadField::refresh()
{
    const QString value = pin();
    showPIN(value);
    m_clear->setVisible(!value.isEmpty());
    m_boxes->update();
}

bool PINPadField::eventFilter(QObject* watched, QEvent* event)
{
    // The active box depends on the focus. update() only schedules the paint, which then reads the
    // new focus state.
    if (watched == m_input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_boxes->update();
    return QWidget::eventFilter(watched, event);
}

void PINPadField::mousePressEvent(QMouseEvent* event)
{
    // The boxes overhang the input by a point; a click there focuses too.
    m_input->setFocus(Qt::MouseFocusReason);
    // Keeps the press from going on to the parent widget.
    event->accept();
}

}  // namespace corvallet
