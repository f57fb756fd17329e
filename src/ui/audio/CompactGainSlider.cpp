/*
 * Draws a small gain dial with its decibel value beneath and turns user input into writes to a
 * bound float. Dragging, the wheel, a double click, the reset menu, the typed entry and the
 * assistive steps all end in write(), the one place that clamps and sets the binding. The gain
 * itself is held in the binding and read afresh for each paint and each input. After a write the
 * redraw comes from the binding's observer, or from write() itself when the binding cannot be
 * observed. A drag also keeps its press point and starting gain until the button is released.
 */
#include "ui/audio/CompactGainSlider.h"

#include "audio/GainModel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/Popover.h"
#include "ui/kit/ScrollWheelPolicy.h"
#include "ui/kit/Typography.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QWheelEvent>

namespace corvallet {

namespace {

constexpr int kWidth = 58;
constexpr int kDialWidth = 42;
constexpr int kDialHeight = 36;
// The value button starts 3 points below the dial, at 39, and takes the remaining 11 of the 50
// points of height.
constexpr int kValueTop = kDialHeight + 3;

// The whole control as one adjustable element: its value button is not
// exposed, the value is the decibel text, increase and decrease step it.
class CompactGainSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit CompactGainSliderAccessible(CompactGainSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    // The value interface is a second base class at its own address inside the object, so it has
    // to be handed out through a static_cast. Other interface types go to the base class.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    // The linear gain is read here; it is set only by the two steps.
    QVariant currentValue() const override { return double(slider()->gain()); }
    // Left empty so that an assistive client cannot write an arbitrary number; changes come in
    // through doAction.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 2.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.05; }

    // With no children reported here, and none found by the two lookups below, the value button
    // does not show up as a separate element.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return gainValueText(slider()->gain());
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    QString localizedActionDescription(const QString& name) const override
    {
        // Any name other than the increase action gets the lowering text; actionNames offers just
        // these two.
        return name == increaseAction() ? QStringLiteral("Raise the gain") : QStringLiteral("Lower the gain");
    }
    void doAction(const QString& name) override
    {
        // The outer test keeps an unknown action name from being taken as a decrease.
        if (name == increaseAction() || name == decreaseAction())
            slider()->adjust(name == increaseAction());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    CompactGainSlider* slider() const { return static_cast<CompactGainSlider*>(widget()); }
};

// Qt offers a factory the class names of an object, so this one answers just for the slider's own
// name and returns null for the rest, which lets Qt go on to other factories.
QAccessibleInterface* compactGainSliderAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("corvallet::CompactGainSlider"))
        if (auto* slider = qobject_cast<CompactGainSlider*>(object))
            return new CompactGainSliderAccessible(slider);
    return nullptr;
}

}  // namespace

CompactGainSlider::CompactGainSlider(Binding<float> gain, QWidget* parent)
    : QWidget(parent), m_gain(std::move(gain)), m_value(new QPushButton(this))
{
    setFixedSize(sizeHint());
    // The static's initialiser runs once per process, with the first slider built, so further
    // sliders do not install the same factory again.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(compactGainSliderAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setAccessibleName(QStringLiteral("Audio trim"));
    // Without tracking, move events arrive only while a button is held, which is all that dragging
    // needs.
    setMouseTracking(false);
    // The wheel turns the dial once the person has clicked or tabbed to it,
    // never as the pointer merely passes over it.
    setFocusPolicy(Qt::StrongFocus);
    ScrollWheelPolicy::markTakesWheelValue(this);
    m_value->setObjectName(QStringLiteral("gainValue"));
    m_value->setFlat(true);
    m_value->setCursor(Qt::PointingHandCursor);
    m_value->setToolTip(QStringLiteral("Click to enter dB value"));
    m_value->setGeometry((kWidth - kDialWidth) / 2, kValueTop, kDialWidth, 50 - kValueTop);
    connect(m_value, &QPushButton::clicked, this, &CompactGainSlider::openEntry);

    m_entry = new QWidget;
    auto* row = new QHBoxLayout(m_entry);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(6);
    m_entryField = new QLineEdit(m_entry);
    m_entryField->setObjectName(QStringLiteral("gainEntry"));
    m_entryField->setPlaceholderText(QStringLiteral("dB"));
    m_entryField->setFixedWidth(64);
    m_entryField->setFont(Typography::monospacedFont(12));
    auto* unit = new PlainLabel(QStringLiteral("dB"), m_entry);
    unit->setFont(Typography::systemFont(11));
    unit->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::secondary())));
    auto* ok = new QPushButton(QStringLiteral("OK"), m_entry);
    ok->setObjectName(QStringLiteral("gainEntryOK"));
    ok->setDefault(true);
    row->addWidget(m_entryField);
    row->addWidget(unit);
    row->addWidget(ok);
    connect(m_entryField, &QLineEdit::returnPressed, this, &CompactGainSlider::commitEntry);
    connect(ok, &QPushButton::clicked, this, &CompactGainSlider::commitEntry);
    m_popover = new Popover(m_value, m_entry, Popover::Trigger::Manual, this);

    // An observable binding redraws the control through this callback, and write() relies on that.
    // The observer is tied to this widget. For other bindings the first refresh below shows the
    // initial value and later outside changes need a call to refresh().
    if (m_gain.isObservable())
        m_gain.observe(this, [this] { refresh(); });
    refresh();
}

CompactGainSlider::~CompactGainSlider() = default;

float CompactGainSlider::gain() const
{
    // A binding that is not valid reads as unity gain, so the dial can still be drawn.
    return m_gain.isValid() ? m_gain.value() : 1.0f;
}

// Brings the text, its colours, the accessible value and the dial in line with the binding. It
// only reads the gain, so an observer may call it without starting another write.
void CompactGainSlider::refresh()
{
    const float g = gain();
    const QString text = gainValueText(g);
    const QColor colour = textColor(g);
    m_value->setText(text);
    m_value->setFont(Typography::monospacedFont(9, Typography::Weight::Semibold));
    m_value->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px;"
                                          " padding: 2px 4px; }")
                               .arg(Palette::cssRgba(colour), Palette::cssRgba(Palette::withOpacity(colour, 0.12))));
    setAccessibleDescription(text);
    // The change event is built only while an assistive client is active, as a drag can pass here
    // many times a second.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, double(g));
        QAccessible::updateAccessibility(&changed);
    }
    update();
}

void CompactGainSlider::adjust(bool increment)
{
    write(gainAfterStep(gain(), increment));
}

// Picks the dial's colour from linear gain: blue above 1.3 (about +2.3 dB), red below 0.05 (about
// -26 dB), else the accent. Both tests are strict, so exactly 1.3 or 0.05 keeps the accent.
QColor CompactGainSlider::dialColor(float gain)
{
    if (gain > 1.3f)
        return Palette::accentBlue();
    if (gain < 0.05f)
        return Palette::withOpacity(Palette::red(), 0.75);
    return Palette::accent();
}

// The text turns blue later than the dial, above 1.5 (about +3.5 dB). At a gain of 1.4 the dial is
// blue while the text is still in the secondary colour.
QColor CompactGainSlider::textColor(float gain)
{
    if (gain > 1.5f)
        return Palette::accentBlue();
    if (gain < 0.05f)
        return Palette::withOpacity(Palette::red(), 0.7);
    return Palette::secondary();
}

QRect CompactGainSlider::dialRect() const
{
    return {(kWidth - kDialWidth) / 2, 0, kDialWidth, kDialHeight};
}

void CompactGainSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const float g = gain();
    const float fraction = gainDialFraction(g);
    const QColor colour = dialColor(g);
    const QPointF centre = QRectF(dialRect()).center();
    // The ring has a radius of 17 around the dial's centre, which is (29, 18) in the widget.
    const QRectF circle(centre.x() - 17, centre.y() - 17, 34, 34);

    p.setPen(QPen(Palette::withOpacity(Palette::white(), 0.12), 4, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(circle);
    if (fraction > 0) {
        // From the lower left (225 degrees counter-clockwise from the right)
        // clockwise over the top.
        p.setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree and a negative span runs clockwise. A
        // fraction of 0.5 spans 135 degrees and so ends at 90 degrees, the top of the ring.
        p.drawArc(circle, 225 * 16, -int(fraction * 270 * 16));
    }
    p.save();
    p.translate(centre);
    // The pointer is drawn pointing straight up and then turned clockwise. Fractions 0, 0.5 and 1
    // give -135, 0 and +135 degrees, matching the start, middle and end of the arc.
    p.rotate(fraction * 270.0 - 135.0);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The pointer reaches from 15 down to 3 points above the centre. The hub has a radius of 9 and
    // is painted afterwards, so it darkens the pointer's inner end.
    p.drawRoundedRect(QRectF(-1.5, -9 - 6, 3, 12), 1.5, 1.5);
    p.restore();
    p.setPen(QPen(Palette::withOpacity(Palette::white(), 0.08), 1));
    p.setBrush(Palette::withOpacity(Palette::black(), 0.35));
    p.drawEllipse(QRectF(centre.x() - 9, centre.y() - 9, 18, 18));
}

// The single way a new gain reaches the binding. The value is clamped here, so callers may pass
// any result of their own arithmetic.
void CompactGainSlider::write(float value)
{
    if (m_gain.isValid())
        m_gain.set(clampedDialGain(value));
    // An observable binding has already called refresh through its observer; the others need it
    // done here or the dial would keep showing the old gain.
    if (!m_gain.isObservable())
        refresh();
}

void CompactGainSlider::mousePressEvent(QMouseEvent* event)
{
    // Only a left press on the dial starts a possible drag. Other presses go to the base class and
    // leave no press point, so later moves are ignored.
    if (event->button() == Qt::LeftButton && dialRect().contains(event->position().toPoint())) {
        m_pressAt = event->position();
        m_dragging = false;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CompactGainSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton))
        return;
    // The translation is measured from the press point and applied to the gain at the start of the
    // drag, not to the latest gain. Moving 10 and then 20 points from a gain of 1.0 therefore
    // applies 20 points to 1.0, and clamping on the way does not build up an error.
    const QPointF translation = event->position() - *m_pressAt;
    // Movement under one point on both axes still counts as a click. Once the drag has begun this
    // test no longer applies, so the pointer may return to where it started.
    if (!m_dragging && std::max(std::abs(translation.x()), std::abs(translation.y())) < 1.0)
        return;
    m_dragging = true;
    // The starting gain is taken at the first real movement and kept until release.
    if (!m_dragStartGain)
        m_dragStartGain = gain();
    write(gainAfterDrag(*m_dragStartGain, translation));
}

void CompactGainSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // All three drag values are cleared together; a start gain left behind would make the next
        // drag begin from an old level.
        m_pressAt.reset();
        m_dragStartGain.reset();
        m_dragging = false;
    }
}

// Sets unity gain, 0 dB. No press point is stored here, so moving with the button still held after
// the second press does not start a drag.
void CompactGainSlider::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && dialRect().contains(event->position().toPoint()))
        write(1.0f);
}

void CompactGainSlider::contextMenuEvent(QContextMenuEvent* event)
{
    if (!dialRect().contains(event->pos()))
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("Reset to 0 dB"), this, [this] { write(1.0f); });
    menu.exec(event->globalPos());
}

void CompactGainSlider::wheelEvent(QWheelEvent* event)
{
    // A device that reports pixel deltas is read in pixels, others in wheel notches: an angle
    // delta of 120 is 1 notch and -240 is -2. The flag tells gainAfterScroll which unit it has
    // been given.
    const bool precise = !event->pixelDelta().isNull();
    const double delta = precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
    const std::optional<float> next =
        gainAfterScroll(gain(), delta, precise, event->modifiers().testFlag(Qt::AltModifier));
    // When there is no new gain to set, the event is ignored so that a parent such as a scroll
    // area can use it.
    if (!next) {
        event->ignore();
        return;
    }
    write(*next);
    event->accept();
}

bool CompactGainSlider::isEntryShown() const
{
    return m_popover && m_popover->isOpen();
}

void CompactGainSlider::openEntry()
{
    // The field is filled anew at each opening, so text left from an earlier entry does not come
    // back. With the whole text selected, the first key typed replaces it.
    m_entryField->setText(gainDBEntryText(gain()));
    m_popover->open();
    m_entryField->setFocus();
    m_entryField->selectAll();
}

void CompactGainSlider::commitEntry()
{
    // The popover closes whether or not the text can be read as a gain. Text that gives no value
    // leaves the gain as it was.
    m_popover->close();
    if (const std::optional<float> entered = gainFromDBEntry(m_entryField->text()))
        write(*entered);
}

}  // namespace corvallet
