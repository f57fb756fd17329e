/*
 * Draws one lane of the trainer screen and turns clicks on its two buttons into the
 * standbyPressed() and goPressed() signals. Data comes in through setContent(), which rewrites the
 * next cue and rebuilds the result rows when their texts change. flash() and reject() set state
 * flags, and restyle() derives the whole card style sheet from those flags, so it has to run after
 * a flag changes. The shake runs separately: an animation feeds applyShake(), which shifts the
 * layout margins.
 */
#include "ui/trainer/CallLaneCard.h"

#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/Typography.h"
#include "ui/trainer/ShakeEffect.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

namespace {

constexpr int kLaneFlashMs = 400;
constexpr int kRejectMs = 500;
constexpr int kResultsShown = 4;
constexpr int kShakeTravel = 7;
const QString kLaneStandbyKeys = QStringLiteral("ASDFG");
const QString kLaneGoKeys = QStringLiteral("JKL;'");

QFont laneFont(qreal size, Typography::Weight weight)
{
    return Typography::systemFont(size, weight);
}

// Shows a key under its button as a caption only; no shortcut is bound here.
QLabel* keyLabel(QChar key, QWidget* parent)
{
    auto* label = new PlainLabel(QString(key), parent);
    label->setFont(laneFont(8, Typography::Weight::Regular));
    label->setAlignment(Qt::AlignHCenter);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::secondary())));
    return label;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new CallType lacks a colour. The return
// after it covers a value outside the listed cases.
QColor CallLaneCard::laneColour(CallType type)
{
    switch (type) {
    case CallType::lx: return Palette::green();
    case CallType::qlab: return QColor::fromRgbF(107 / 255.0, 78 / 255.0, 1.0);
    case CallType::millumin: return QColor::fromRgbF(0.1, 0.63, 1.0);
    case CallType::media: return QColor::fromRgbF(0.2, 0.75, 0.62);
    case CallType::fly: return Palette::cyan();
    }
    return Palette::gray();
}

// Early and late share orange, and miss and wrong share red, so the colour alone does not tell
// those pairs apart.
QColor CallLaneCard::gradeColour(CallGrade grade)
{
    switch (grade) {
    case CallGrade::onTime: return Palette::green();
    case CallGrade::tight: return Palette::mint();
    case CallGrade::early:
    case CallGrade::late: return Palette::orange();
    case CallGrade::miss:
    case CallGrade::wrong: return Palette::red();
    }
    return Palette::gray();
}

QString CallLaneCard::cueNumberShown(double number, const std::optional<QString>& text)
{
    if (text)
        return *text;
    // %g drops trailing zeros: 12.0 reads 12 and 12.5 reads 12.5.
    return QString::asprintf("%g", number);
}

QString CallLaneCard::offsetShown(int deltaMs)
{
    // Dividing by 1000.0 keeps the fraction; whole-number division would turn 300 ms into 0. The
    // plus flag prints a sign for zero too, as +0.0s.
    return QString::asprintf("%+.1fs", deltaMs / 1000.0);
}

QChar CallLaneCard::standbyKey(int index)
{
    // Index 2 gives D here and L in goKey(). An index outside the string gives a null QChar
    // instead of reading past its end.
    return index >= 0 && index < kLaneStandbyKeys.size() ? kLaneStandbyKeys[index] : QChar();
}

QChar CallLaneCard::goKey(int index)
{
    return index >= 0 && index < kLaneGoKeys.size() ? kLaneGoKeys[index] : QChar();
}

CallLaneCard::CallLaneCard(CallType type, int index, QWidget* parent)
    : QFrame(parent), m_type(type), m_colour(laneColour(type))
{
    // restyle() uses this name as its style sheet selector, so it has to be set before the first
    // restyle() at the end of the constructor.
    setObjectName(QStringLiteral("laneCard-%1").arg(rawValue(type)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    m_title = new PlainLabel(label(type).toUpper(), this);
    m_title->setFont(laneFont(12, Typography::Weight::Bold));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(m_colour)));
    m_next = new PlainLabel(this);
    m_next->setObjectName(QStringLiteral("next"));
    m_timecode = new PlainLabel(this);
    m_timecode->setObjectName(QStringLiteral("nextTimecode"));
    m_timecode->setFont(Typography::monospacedFont(11, Typography::Weight::Semibold));
    m_timecode->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::withOpacity(m_colour, 0.9))));
    m_timecode->setVisible(false);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_standby = new QPushButton(QStringLiteral("STBY"), this);
    m_standby->setObjectName(QStringLiteral("standby"));
    m_go = new QPushButton(QStringLiteral("GO"), this);
    m_go->setObjectName(QStringLiteral("go"));
    for (auto [button, key] : {std::pair{m_standby, standbyKey(index)}, std::pair{m_go, goKey(index)}}) {
        button->setFocusPolicy(Qt::NoFocus);  // the keys belong to the screen
        auto* pair = new QVBoxLayout;
        pair->setSpacing(1);
        pair->addWidget(button);
        pair->addWidget(keyLabel(key, this));
        buttons->addLayout(pair);
    }
    m_results = new QVBoxLayout;
    m_results->setSpacing(2);
    column->addWidget(m_title);
    column->addWidget(m_next);
    column->addWidget(m_timecode);
    column->addLayout(buttons);
    column->addLayout(m_results);
    column->addStretch(1);

    // The badge is a child of the card but sits in no layout, so it floats over the content and
    // placeBadge() has to position it by hand.
    m_badge = new PlainLabel(QStringLiteral("TOO EARLY"), this);
    m_badge->setObjectName(QStringLiteral("tooEarly"));
    m_badge->setFont(Typography::monospacedFont(10, Typography::Weight::Bold));
    m_badge->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 8px; padding: 3px 7px;")
                               .arg(Palette::cssRgba(Palette::red())));
    m_badge->setVisible(false);

    // The refusal's sideways swing: the content moves, the frame stays.
    m_shake = new QVariantAnimation(this);
    m_shake->setDuration(300);
    m_shake->setStartValue(0.0);
    m_shake->setEndValue(1.0);
    connect(m_shake, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        applyShake(value.toDouble());
    });
    // The animation has stopped by the time this runs, so applyShake() uses a travel of 0 and the
    // margins settle at rest.
    connect(m_shake, &QVariantAnimation::finished, this, [this] { applyShake(0); });

    connect(m_standby, &QPushButton::clicked, this, &CallLaneCard::standbyPressed);
    connect(m_go, &QPushButton::clicked, this, &CallLaneCard::goPressed);
    // Empty content puts the card in its done state, with DONE shown and both buttons disabled,
    // until the first real content arrives.
    setContent({});
    restyle();
}

QString CallLaneCard::nextText() const
{
    return m_next->text();
}

QString CallLaneCard::timecodeText() const
{
    // isVisibleTo() asks whether the label would show along with the card, so the answer is right
    // even before the card itself is on screen, when isVisible() would be false.
    return m_timecode->isVisibleTo(this) ? m_timecode->text() : QString();
}

QStringList CallLaneCard::resultTexts() const
{
    return m_resultTexts;
}

void CallLaneCard::setContent(const Content& content)
{
    if (content.next) {
        m_next->setText(*content.next);
        m_next->setFont(Typography::systemFont(22, Typography::Weight::Heavy));
        // Clears the secondary colour that a former DONE may have left on the label.
        m_next->setStyleSheet(QString());
    } else {
        m_next->setText(QStringLiteral("DONE"));
        m_next->setFont(laneFont(18, Typography::Weight::Bold));
        m_next->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::secondary())));
    }
    m_timecode->setText(content.timecode);
    // A finished lane shows no timecode even if one is passed, and its buttons stay off even if
    // callable is set.
    m_timecode->setVisible(content.next && !content.timecode.isEmpty());
    const bool enabled = content.callable && content.next.has_value();
    m_standby->setEnabled(enabled);
    m_go->setEnabled(enabled);

    QStringList texts;
    // Six results start at index 2 and show the last four. With three the signed difference is -1,
    // which the lower bound lifts to 0.
    const qsizetype first = std::max<qsizetype>(0, content.results.size() - kResultsShown);
    // These pointers refer into content.results, which outlives this call; they must not be kept
    // beyond it.
    QList<const ScoredCall*> shown;
    for (qsizetype i = first; i < content.results.size(); ++i) {
        const ScoredCall& call = content.results[i];
        QString text = label(m_type) + QLatin1Char(' ') + cueNumberShown(call.cueNumber, call.cueNumberText);
        if (call.deltaMs)
            text += QLatin1Char(' ') + offsetShown(*call.deltaMs);
        texts.append(text);
        shown.append(&call);
    }
    // Unchanged texts keep the present rows, so repeating the same content creates no widgets.
    if (texts == m_resultTexts)
        return;
    m_resultTexts = texts;
    // Deleting a row also takes it out of m_results. The list is cleared next because its pointers
    // are then dangling.
    qDeleteAll(m_resultRows);
    m_resultRows.clear();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const ScoredCall& call = *shown[i];
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* dot = new QWidget(row);
        dot->setAttribute(Qt::WA_StyledBackground);
        dot->setFixedSize(7, 7);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(Palette::cssRgba(gradeColour(call.grade))));
        auto* name = new PlainLabel(label(m_type) + QLatin1Char(' ') + cueNumberShown(call.cueNumber, call.cueNumberText), row);
        name->setFont(Typography::font(Typography::TextStyle::Caption2));
        line->addWidget(dot);
        line->addWidget(name);
        line->addStretch(1);
        if (call.deltaMs) {
            auto* offset = new PlainLabel(offsetShown(*call.deltaMs), row);
            offset->setFont(Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Caption2)));
            offset->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::secondary())));
            line->addWidget(offset);
        }
        m_results->addWidget(row);
        m_resultRows.append(row);
    }
}

void CallLaneCard::flash(bool standby)
{
    (standby ? m_flashStandby : m_flashGo) = true;
    const int generation = ++m_flashGeneration;
    restyle();
    // The card is the timer's context object, here and in reject(), so a card deleted before the
    // timeout gets no callback.
    QTimer::singleShot(kLaneFlashMs, this, [this, standby, generation] {
        if (m_flashGeneration != generation)
            return;
        (standby ? m_flashStandby : m_flashGo) = false;
        restyle();
    });
}

void CallLaneCard::reject()
{
    ++m_shakes;
    // start() does nothing on a running animation, so it is stopped first to let a repeated
    // refusal swing again from the beginning.
    m_shake->stop();
    // A second refusal within the flash shakes again but does not extend it.
    if (!m_rejecting) {
        m_rejecting = true;
        const int generation = ++m_rejectGeneration;
        QTimer::singleShot(kRejectMs, this, [this, generation] {
            if (m_rejectGeneration != generation)
                return;
            m_rejecting = false;
            m_badge->setVisible(false);
            restyle();
        });
    }
    m_badge->setVisible(true);
    placeBadge();
    // Result rows are created after the badge and would otherwise be stacked above it.
    m_badge->raise();
    restyle();
    m_shake->start();
}

bool CallLaneCard::isShaking() const
{
    return m_shake->state() == QAbstractAnimation::Running;
}

// Moves the content by taking from one side margin what it adds to the other, so its width stays
// the same. An offset of 7 gives margins of 17 and 3, which still add up to 20.
void CallLaneCard::applyShake(double progress)
{
    const ShakeEffect effect{isShaking() ? double(kShakeTravel) : 0.0, progress};
    m_shakeOffset = effect.offset();
    const int dx = int(std::lround(m_shakeOffset));
    layout()->setContentsMargins(10 + dx, 10, 10 - dx, 10);
}

void CallLaneCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    placeBadge();
}

void CallLaneCard::placeBadge()
{
    // The size has to be settled first because the centring uses it: a badge 80 wide on a card 200
    // wide lands at x = 60.
    m_badge->adjustSize();
    m_badge->move((width() - m_badge->width()) / 2, 0);
}

void CallLaneCard::restyle()
{
    const QColor fill = m_rejecting ? Palette::withOpacity(Palette::red(), 0.16) : Palette::withOpacity(m_colour, 0.08);
    const QColor stroke = m_rejecting ? Palette::red() : Palette::withOpacity(m_colour, 0.3);
    const int strokeWidth = m_rejecting ? 2 : 1;
    auto glow = [](bool on, const QColor& colour) {
        return on ? QStringLiteral("border: 3px solid %1; border-radius: 6px;").arg(Palette::cssRgba(colour))
                  : QString();
    };
    // The name selector keeps the border off the child labels, which are QFrames too. The arg()
    // calls must keep their order, as each fills the lowest markers left: first %1 and %2, then
    // the width as %3, then %4 to %6. An unlit button gets an empty rule.
    setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: %3px solid %4; border-radius: 10px; }"
                                 "QPushButton#standby { %5 } QPushButton#go { %6 }")
                      .arg(objectName(), Palette::cssRgba(fill))
                      .arg(strokeWidth)
                      .arg(Palette::cssRgba(stroke), glow(m_flashStandby, Palette::orange()),
                           glow(m_flashGo, m_colour)));
}

}  // namespace corvallet
