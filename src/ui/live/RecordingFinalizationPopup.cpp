/*
 * Draws the recording finalisation card and animates it from one task list to the next. The
 * application state's change signal, or a direct caller, feeds setTasks, which rebuilds the row
 * widgets and then either jumps to the new height or starts the transition. During a transition
 * m_cardHeight is the moving value: sizeHint, cardRect and the painted card derive from it, while
 * the content keeps its natural height inside a clipping widget. The close button goes out as
 * dismissRequested, which follow routes to the state.
 */
#include "ui/live/RecordingFinalizationPopup.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/live/LiveIncomingNoteToast.h"
#include "ui/live/LiveStyle.h"
#include "ui/live/RecordingFinalizationPopupModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace corvallet {

namespace {

// With a card 250 wide these leave 250 - 2 * 14 - 14 - 8 = 200 for a row's texts, the width at
// which details are cut.
constexpr int kPopupPadding = 14;
constexpr int kPopupIconBox = 14;
constexpr int kPopupRowSpacing = 8;
// What is left of the card's width for a row's texts.
constexpr int kPopupTextWidth =
    RecordingFinalizationPopup::kCardWidth - 2 * kPopupPadding - kPopupIconBox - kPopupRowSpacing;

QColor popupWhite(double opacity)
{
    QColor colour(Qt::white);
    colour.setAlphaF(opacity);
    return colour;
}

// The alpha goes into the style sheet as an integer from 0 to 255, so a white of opacity 0.62 is
// written as 158.
QString popupLabelStyle(const QColor& colour)
{
    return QStringLiteral("color: rgba(%1, %2, %3, %4); background: transparent;")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

struct PopupIconLook {
    qreal pointSize = 11;
    QColor tint;
};

PopupIconLook popupIconLook(RecordingFinalizationTaskStatus status)
{
    switch (status) {
    case RecordingFinalizationTaskStatus::pending:
        return {11, popupWhite(0.34)};
    case RecordingFinalizationTaskStatus::active:
        return {11, LiveStyle::applicationBlue()};
    case RecordingFinalizationTaskStatus::complete:
        return {12, Palette::green()};
    case RecordingFinalizationTaskStatus::warning:
        return {11, Palette::yellow()};
    case RecordingFinalizationTaskStatus::failed:
        return {12, Palette::red()};
    }
    // Reached only by a value outside the enum: 11 points and an invalid colour.
    return {};
}

}  // namespace

// Paints the popup's previous look, fading out.
class RecordingFinalizationPopup::FadingSnapshot : public QWidget {
public:
    explicit FadingSnapshot(QWidget* parent) : QWidget(parent)
    {
        // The snapshot lies over the whole content, so without this the close button could not be
        // clicked during a fade.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }
    void start(const QPixmap& pixmap)
    {
        m_pixmap = pixmap;
        m_opacity = 1.0;
        // The size is in logical pixels: a grab of 500 x 200 device pixels at ratio 2 covers 250 x
        // 100, exactly where the old look was.
        setGeometry(QRect(QPoint(0, 0), pixmap.deviceIndependentSize().toSize()));
        show();
        raise();
        update();
    }
    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }
    void stop()
    {
        hide();
        // Frees the old picture; start hands over a new one for the next fade.
        m_pixmap = QPixmap();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(0, 0, m_pixmap);
    }

private:
    QPixmap m_pixmap;
    double m_opacity = 1.0;
};

RecordingFinalizationPopup::RecordingFinalizationPopup(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);

    // Child widgets are cut off at their parent's edge, so making the content a child of m_clip
    // hides whatever the card's moving height does not cover yet.
    m_clip = new QWidget(this);
    m_clip->setAttribute(Qt::WA_NoSystemBackground);
    m_content = new QWidget(m_clip);
    m_content->setAttribute(Qt::WA_NoSystemBackground);
    m_content->setFixedWidth(kCardWidth);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(kPopupPadding, kPopupPadding, kPopupPadding, kPopupPadding);
    column->setSpacing(10);
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    m_title = new PlainLabel(QString::fromLatin1(RecordingFinalizationPopupModel::title), m_content);
    m_title->setFont(Typography::systemFont(13, Typography::Weight::Semibold));
    m_title->setStyleSheet(popupLabelStyle(popupWhite(0.96)));
    m_close = new QToolButton(m_content);
    m_close->setAutoRaise(true);
    m_close->setFixedSize(18, 18);
    m_close->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), popupWhite(0.76)));
    m_close->setIconSize(QSize(SymbolIcon::boxSizeForPointSize(10), SymbolIcon::boxSizeForPointSize(10)));
    m_close->setToolTip(plainToolTip(QString::fromLatin1(RecordingFinalizationPopupModel::closeTooltip)));
    m_close->setAccessibleName(QString::fromLatin1(RecordingFinalizationPopupModel::closeTooltip));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; border-radius: 5px; background: rgba(255, 255, 255, 20); padding: 0; }"));
    connect(m_close, &QToolButton::clicked, this, &RecordingFinalizationPopup::dismissRequested);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_close, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_rows = new QVBoxLayout();
    m_rows->setSpacing(8);
    column->addLayout(m_rows);

    // A sibling of the content inside m_clip, so the old look is clipped to the moving card as
    // well.
    m_snapshot = new FadingSnapshot(m_clip);

    m_transition = new QVariantAnimation(this);
    m_transition->setStartValue(0.0);
    m_transition->setEndValue(1.0);
    connect(m_transition, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyTransition(value.toDouble()); });
    // Emitted when the animation runs to its end, not on stop(), so a transition interrupted by
    // setTasks does not first jump to its final height.
    connect(m_transition, &QVariantAnimation::finished, this, [this] { applyTransition(1.0); });

    // The order matters: the rows give the natural height, and sizeHint reads m_cardHeight.
    rebuildRows();
    m_cardHeight = naturalCardHeight();
    resize(sizeHint());
}

RecordingFinalizationPopup::~RecordingFinalizationPopup()
{
    // The child widgets are deleted by the base destructor, after this body; stopping first keeps
    // a late tick from reaching them through applyTransition.
    m_transition->stop();
}

// Can be called again, with the same state or another: the old connections go first, so a change
// is not handled twice. That also drops receivers others had connected to dismissRequested, so
// they must connect after this call.
void RecordingFinalizationPopup::follow(AppState& state)
{
    if (m_state)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = &state;
    connect(&state, &AppState::recordingFinalizationTasksChanged, this, [this] {
        if (m_state)
            setTasks(m_state->recordingFinalizationTasks());
    });
    // Closing only hides the details: the finalisation goes on.
    disconnect(this, &RecordingFinalizationPopup::dismissRequested, nullptr, nullptr);
    connect(this, &RecordingFinalizationPopup::dismissRequested, &state,
            [s = QPointer<AppState>(&state)] {
                if (s)
                    s->setShowRecordingFinalizationDetails(false);
            });
    // The signal reports later changes only, so the present list is fetched once here.
    setTasks(state.recordingFinalizationTasks());
}

QStringList RecordingFinalizationPopup::signature() const
{
    return RecordingFinalizationPopupModel::signature(m_tasks);
}

QString RecordingFinalizationPopup::title() const
{
    return m_title->text();
}

QList<RecordingFinalizationPopup::ShownRow> RecordingFinalizationPopup::shownRows() const
{
    return m_shown;
}

bool RecordingFinalizationPopup::isTransitioning() const
{
    return m_transition->state() == QAbstractAnimation::Running;
}

void RecordingFinalizationPopup::setTasks(const QList<RecordingFinalizationTask>& tasks)
{
    if (tasks == m_tasks)
        return;
    // Taken before m_tasks is replaced, since signature() reads the member.
    const QStringList before = signature();
    // Without a visible widget, enabled motion, a changed signature and a duration above zero, the
    // new look is put in place at once.
    const bool animate = isVisible() && Motion::isEnabled()
                         && before != RecordingFinalizationPopupModel::signature(tasks)
                         && Motion::durationMs(LiveStyle::standardAnimation()) > 0;
    QPixmap previous;
    // Must come before rebuildRows, which removes the old rows. If a fade is still running, the
    // grab holds the mixed look on screen, so the next fade continues from it.
    if (animate)
        previous = m_clip->grab();
    m_tasks = tasks;
    rebuildRows();

    m_transition->stop();
    if (!animate) {
        m_snapshot->stop();
        m_cardHeight = naturalCardHeight();
        placeContent();
        updateGeometry();
        resize(sizeHint());
        update();
        return;
    }
    // The current height, not the previous target: a change that arrives when the card has reached
    // 130 on its way from 100 to 160 starts at 130.
    m_fromHeight = m_cardHeight;
    m_snapshot->start(previous);
    m_transition->setDuration(Motion::durationMs(LiveStyle::standardAnimation()));
    m_transition->setEasingCurve(Motion::easingCurve(LiveStyle::standardAnimation()));
    m_transition->start();
}

// Sets the card's height and the old look's opacity for a progress from 0 to 1. The target is
// measured anew on each tick.
void RecordingFinalizationPopup::applyTransition(double progress)
{
    const int target = naturalCardHeight();
    // From 100 to 160 at progress 0.5 this gives 130.
    m_cardHeight = static_cast<int>(std::lround(m_fromHeight + (target - m_fromHeight) * progress));
    if (progress >= 1.0) {
        m_cardHeight = target;
        m_snapshot->stop();
    } else {
        m_snapshot->setOpacity(1.0 - progress);
    }
    // Called directly as well as from resizeEvent, because resize() to an unchanged size sends no
    // event, while the content's natural height may still have changed.
    placeContent();
    updateGeometry();
    resize(sizeHint());
    update();
}

void RecordingFinalizationPopup::rebuildRows()
{
    // takeAt hands over the item but leaves its widget alive. The widget is hidden at once because
    // deleteLater acts only when control is back in the event loop, and the old row would stay
    // visible until then.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_shown.clear();
    const QFont titleFont = Typography::systemFont(12, Typography::Weight::Medium);
    const QFont detailFont = Typography::systemFont(11, Typography::Weight::Regular);
    for (const RecordingFinalizationPopupModel::Row& row : RecordingFinalizationPopupModel::rows(m_tasks)) {
        ShownRow shown;
        shown.title = row.title;
        shown.symbol = row.symbol;

        auto* line = new QWidget(m_content);
        line->setAttribute(Qt::WA_NoSystemBackground);
        line->setObjectName(row.id);
        auto* across = new QHBoxLayout(line);
        across->setContentsMargins(0, 0, 0, 0);
        across->setSpacing(kPopupRowSpacing);

        auto* icon = new QWidget(line);
        icon->setFixedSize(kPopupIconBox, kPopupIconBox);
        const PopupIconLook look = popupIconLook(row.status);
        // An empty symbol is the model's mark for a running step, drawn as a spinner instead of a
        // picture.
        if (row.symbol.isEmpty()) {
            auto* spinner = new Spinner(Spinner::Size::Mini, icon);
            spinner->setColor(look.tint);
            spinner->move((kPopupIconBox - spinner->sizeHint().width()) / 2,
                          (kPopupIconBox - spinner->sizeHint().height()) / 2);
            shown.spinning = true;
        } else {
            auto* symbol = new PlainLabel(icon);
            symbol->setAlignment(Qt::AlignCenter);
            symbol->setGeometry(0, 0, kPopupIconBox, kPopupIconBox);
            symbol->setPixmap(SymbolIcon::pixmap(row.symbol, SymbolIcon::boxSizeForPointSize(look.pointSize),
                                                 look.tint, devicePixelRatioF()));
        }
        across->addWidget(icon, 0, Qt::AlignVCenter);

        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        auto* title = new PlainLabel(row.title, line);
        title->setFont(titleFont);
        title->setStyleSheet(popupLabelStyle(popupWhite(0.92)));
        texts->addWidget(title);
        if (row.detail) {
            // At most two lines, the second cut at its end.
            const QString detail = LiveIncomingNoteToast::elidedToLines(*row.detail, detailFont, kPopupTextWidth, 2);
            auto* label = new PlainLabel(detail, line);
            label->setFont(detailFont);
            label->setStyleSheet(popupLabelStyle(popupWhite(0.62)));
            label->setMaximumWidth(kPopupTextWidth);
            texts->addWidget(label);
            // Keeps the cut text, so shownRows reports what is drawn and not the task's full
            // detail.
            shown.detail = detail;
        }
        across->addLayout(texts, 1);
        // Shown now, not on the layout's later turn, so the card's height
        // counts it at once.
        line->show();
        m_rows->addWidget(line);
        m_shown.append(shown);
    }
    // Lays out now rather than on the next event loop turn, because callers read naturalCardHeight
    // right after this method.
    m_content->layout()->activate();
    m_content->adjustSize();
}

int RecordingFinalizationPopup::naturalCardHeight() const
{
    return m_content->sizeHint().height();
}

QRect RecordingFinalizationPopup::cardRect() const
{
    const QMargins margins = shadowMargins();
    return QRect(margins.left(), margins.top(), kCardWidth, m_cardHeight);
}

// The card plus its shadow room: a card 100 high gives 250 + 18 + 18 = 286 by 100 + 8 + 28 = 136.
QSize RecordingFinalizationPopup::sizeHint() const
{
    const QMargins margins = shadowMargins();
    return QSize(kCardWidth + margins.left() + margins.right(), m_cardHeight + margins.top() + margins.bottom());
}

void RecordingFinalizationPopup::placeContent()
{
    const QRect card = cardRect();
    m_clip->setGeometry(card);
    // The full natural height even while the clip is shorter, so rows are uncovered or covered by
    // the transition and never squeezed.
    m_content->setGeometry(0, 0, kCardWidth, naturalCardHeight());
}

void RecordingFinalizationPopup::resizeEvent(QResizeEvent*)
{
    placeContent();
}

void RecordingFinalizationPopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(cardRect());
    // The shadow: black at 28 %, blurred 18, 10 lower; drawn as rings fading out.
    const QRectF shadow = card.translated(0, 10);
    // Nine rings spread 18, 16, down to 2 beyond the card, each with alpha 7. They overlap, so the
    // shadow is darkest near the card. With the shift of 10 the widest ring reaches 18 - 10 = 8
    // above and 18 + 10 = 28 below, which are the shadow margins; a larger spread or shift needs
    // larger margins.
    constexpr int kRings = 9;
    for (int i = kRings; i > 0; --i) {
        const qreal spread = 18.0 * i / kRings;
        QPainterPath ring;
        ring.addRoundedRect(shadow.adjusted(-spread, -spread, spread, spread), 8 + spread, 8 + spread);
        p.fillPath(ring, QColor(0, 0, 0, static_cast<int>(255 * 0.28 / kRings)));
    }
    QPainterPath path;
    // Inset by half a pixel so that the border, 1 wide and centred on the path, stays inside the
    // card.
    path.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(path, QColor(0, 0, 0, static_cast<int>(std::lround(255 * 0.84))));
    p.setPen(QPen(popupWhite(0.12), 1));
    p.drawPath(path);
}

}  // namespace corvallet
