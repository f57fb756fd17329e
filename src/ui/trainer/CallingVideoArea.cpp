/*
 * Stacks the trainer's overlays on top of a video view and shows, hides and fills them from one
 * State. The widgets share a single grid cell, so their alignment decides where they sit and their
 * stacking order decides which covers which. m_layers ties a name to each overlay and fixes that
 * order from bottom to top. setState() is the path by which the content changes, and two buttons
 * inside the overlays send signals back. visibleLayers() and text() read the result from the
 * widgets.
 */
#include "ui/trainer/CallingVideoArea.h"

#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/kit/VideoView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Returns bare declarations ending in a semicolon, so a caller can put them inside a selector's
// braces or append more, as the clock does with its padding. onBlack(0.55, 16) gives "background:
// rgba(0,0,0,0.55); border-radius: 16px; color: white;".
QString onBlack(double opacity, int radius)
{
    return QStringLiteral("background: rgba(0,0,0,%1); border-radius: %2px; color: white;").arg(opacity).arg(radius);
}

// Sets no colour, so callers that need white or blue text add their own style sheet. Some of them
// also replace the font afterwards with a monospaced one of the same size and weight.
QLabel* overlayText(const QString& content, qreal size, Typography::Weight weight, QWidget* parent)
{
    auto* label = new PlainLabel(content, parent);
    label->setFont(Typography::systemFont(size, weight));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

CallingVideoArea::CallingVideoArea(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("callingVideo"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    m_video = new VideoView(this);
    m_video->setBackgroundColor(Qt::black);
    // The video goes into the cell first and is left out of m_layers, so it is not raised and
    // stays beneath the overlays.
    grid->addWidget(m_video, 0, 0);

    // 2: the cover.
    m_cover = new QWidget(this);
    m_cover->setObjectName(QStringLiteral("cover"));
    m_cover->setAttribute(Qt::WA_StyledBackground);
    // The "#cover" selector limits the background to this widget. A bare declaration would be
    // inherited by the icon and the text inside it. The other container overlays use their object
    // names in the same way, so renaming one means changing its style sheet too.
    m_cover->setStyleSheet(QStringLiteral("QWidget#cover { background: rgba(40,40,44,235); }"));
    auto* coverColumn = new QVBoxLayout(m_cover);
    coverColumn->setSpacing(6);
    coverColumn->addStretch(1);
    auto* eye = new PlainLabel(m_cover);
    eye->setPixmap(SymbolIcon::pixmap(QStringLiteral("eye.slash"), 28, Palette::secondary()));
    eye->setAlignment(Qt::AlignCenter);
    auto* coverText = new PlainLabel(QStringLiteral("VIDEO HIDDEN, call by ear"), m_cover);
    coverText->setFont(Typography::font(Typography::TextStyle::Caption));
    coverText->setAlignment(Qt::AlignCenter);
    coverText->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::secondary())));
    coverColumn->addWidget(eye);
    coverColumn->addWidget(coverText);
    coverColumn->addStretch(1);
    // Added without an alignment, the cover fills the whole cell and hides the picture. The clock
    // and the other layers are raised above it and stay readable.
    grid->addWidget(m_cover, 0, 0);

    // 3: the clock.
    m_clock = new PlainLabel(this);
    m_clock->setObjectName(QStringLiteral("clock"));
    // An alignment makes the grid give the label only its preferred size, centred, instead of
    // stretching its dark background over the video.
    grid->addWidget(m_clock, 0, 0, Qt::AlignCenter);

    // 4 and 5: the first cue.
    m_chip = overlayText(QString(), 13, Typography::Weight::Semibold, this);
    m_chip->setFont(Typography::monospacedFont(13, Typography::Weight::Semibold));
    m_chip->setStyleSheet(QStringLiteral("background: rgba(0,0,0,0.55); border-radius: 14px; padding: 7px 14px;"
                                         "color: rgba(255,255,255,0.9);"));
    m_chip->setContentsMargins(0, 0, 0, 0);
    // The chip, the gap offer and the voice strip all sit at the bottom edge. When more than one
    // is shown, the later one in m_layers is drawn over the earlier.
    grid->addWidget(m_chip, 0, 0, Qt::AlignHCenter | Qt::AlignBottom);
    m_countdown = new QWidget(this);
    m_countdown->setObjectName(QStringLiteral("firstCueCountdown"));
    m_countdown->setAttribute(Qt::WA_StyledBackground);
    m_countdown->setStyleSheet(QStringLiteral("QWidget#firstCueCountdown { %1 }").arg(onBlack(0.55, 16)));
    auto* countdownColumn = new QVBoxLayout(m_countdown);
    countdownColumn->setContentsMargins(34, 20, 34, 20);
    countdownColumn->setSpacing(4);
    auto* firstCue = overlayText(QStringLiteral("FIRST CUE"), 12, Typography::Weight::Bold, m_countdown);
    firstCue->setFont(Typography::monospacedFont(12, Typography::Weight::Bold));
    m_countdownNumber = overlayText(QString(), 96, Typography::Weight::Heavy, m_countdown);
    m_countdownNumber->setStyleSheet(QStringLiteral("color: white;"));
    countdownColumn->addWidget(firstCue);
    countdownColumn->addWidget(m_countdownNumber);
    // Takes the same centre as the clock and comes later in m_layers, so the countdown covers the
    // clock while both are shown.
    grid->addWidget(m_countdown, 0, 0, Qt::AlignCenter);

    // 6: the interval's countdown.
    m_jump = new QWidget(this);
    m_jump->setObjectName(QStringLiteral("jumpCountdown"));
    m_jump->setAttribute(Qt::WA_StyledBackground);
    m_jump->setStyleSheet(QStringLiteral("QWidget#jumpCountdown { background: rgba(0,0,0,0.55); }"));
    auto* jumpColumn = new QVBoxLayout(m_jump);
    jumpColumn->setSpacing(10);
    jumpColumn->addStretch(1);
    auto* interval = overlayText(QStringLiteral("INTERVAL"), 13, Typography::Weight::Bold, m_jump);
    interval->setFont(Typography::monospacedFont(13, Typography::Weight::Bold));
    m_jumpTitle = overlayText(QString(), 40, Typography::Weight::Bold, m_jump);
    m_jumpTitle->setStyleSheet(QStringLiteral("color: white;"));
    m_jumpSpan = overlayText(QString(), 14, Typography::Weight::Regular, m_jump);
    m_jumpIn = overlayText(QString(), 20, Typography::Weight::Semibold, m_jump);
    m_jumpIn->setStyleSheet(QStringLiteral("color: rgb(59,110,246);"));
    auto* stay = new QPushButton(QStringLiteral("Stay here"), m_jump);
    stay->setObjectName(QStringLiteral("stayHere"));
    // Neither this button nor "Skip ahead" takes focus, so clicking them leaves the keyboard focus
    // where it was.
    stay->setFocusPolicy(Qt::NoFocus);
    for (QWidget* w : {static_cast<QWidget*>(interval), static_cast<QWidget*>(m_jumpTitle),
                       static_cast<QWidget*>(m_jumpSpan), static_cast<QWidget*>(m_jumpIn)})
        jumpColumn->addWidget(w);
    jumpColumn->addSpacing(4);
    jumpColumn->addWidget(stay, 0, Qt::AlignHCenter);
    jumpColumn->addStretch(1);
    // Fills the cell like the cover, which dims the video and the layers below it for as long as
    // the jump is pending.
    grid->addWidget(m_jump, 0, 0);

    // 7: the gap offer.
    m_offer = new QWidget(this);
    m_offer->setObjectName(QStringLiteral("gapOffer"));
    m_offer->setAttribute(Qt::WA_StyledBackground);
    m_offer->setStyleSheet(QStringLiteral("QWidget#gapOffer { %1 }").arg(onBlack(0.7, 16)));
    auto* offerRow = new QHBoxLayout(m_offer);
    offerRow->setContentsMargins(14, 9, 14, 9);
    offerRow->setSpacing(10);
    auto* glass = new PlainLabel(m_offer);
    glass->setPixmap(SymbolIcon::pixmap(QStringLiteral("hourglass"), 14, Qt::white));
    m_offerText = overlayText(QString(), 13, Typography::Weight::Semibold, m_offer);
    m_offerText->setStyleSheet(QStringLiteral("color: white;"));
    auto* skip = new QPushButton(QStringLiteral("Skip ahead"), m_offer);
    skip->setObjectName(QStringLiteral("skipAhead"));
    skip->setFocusPolicy(Qt::NoFocus);
    offerRow->addWidget(glass);
    offerRow->addWidget(m_offerText);
    offerRow->addWidget(skip);
    grid->addWidget(m_offer, 0, 0, Qt::AlignHCenter | Qt::AlignBottom);

    // 8: the notice of the last jump.
    m_notice = new PlainLabel(this);
    m_notice->setObjectName(QStringLiteral("jumpNotice"));
    m_notice->setFont(Typography::font(Typography::TextStyle::Caption, Typography::Weight::Semibold));
    m_notice->setStyleSheet(QStringLiteral("%1 padding: 7px 12px;").arg(onBlack(0.6, 12)));
    grid->addWidget(m_notice, 0, 0, Qt::AlignLeft | Qt::AlignTop);

    // 9: the voice strip.
    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("voiceStrip"));
    m_strip->setAttribute(Qt::WA_StyledBackground);
    m_strip->setStyleSheet(QStringLiteral("QWidget#voiceStrip { %1 }").arg(onBlack(0.55, 8)));
    auto* stripRow = new QHBoxLayout(m_strip);
    stripRow->setContentsMargins(8, 8, 8, 8);
    stripRow->setSpacing(8);
    m_stripMic = new PlainLabel(m_strip);
    m_stripText = new PlainLabel(m_strip);
    m_stripText->setObjectName(QStringLiteral("heard"));
    m_stripText->setFont(Typography::font(Typography::TextStyle::Callout));
    m_stripText->setStyleSheet(QStringLiteral("color: white;"));
    m_stripCall = new PlainLabel(m_strip);
    m_stripCall->setObjectName(QStringLiteral("spokenCall"));
    m_stripCall->setFont(Typography::monospacedFont(12, Typography::Weight::Semibold));
    m_stripCall->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::secondary())));
    stripRow->addWidget(m_stripMic);
    stripRow->addWidget(m_stripText);
    stripRow->addStretch(1);
    stripRow->addWidget(m_stripCall);
    // The holder's margins keep the strip 8 pixels away from the edges of the video. The dark
    // rounded background belongs to the inner widget, so this gap stays unpainted.
    auto* stripHolder = new QWidget(this);
    auto* holder = new QVBoxLayout(stripHolder);
    holder->setContentsMargins(8, 8, 8, 8);
    holder->addWidget(m_strip);
    // Only the vertical alignment is given, so the strip spans the full width and keeps its
    // preferred height at the bottom.
    grid->addWidget(stripHolder, 0, 0, Qt::AlignBottom);
    // From here on m_strip means the holder. It has to be the widget that is raised, because
    // raise() reorders siblings only and the inner strip has none of the overlays as siblings.
    // Hiding the holder hides the strip within it.
    m_strip = stripHolder;

    // The names are those that visibleLayers() returns and text() accepts. The position in the
    // list is the drawing order, since each raise() below puts its widget above the ones raised
    // before.
    m_layers = {{QStringLiteral("cover"), m_cover},
                {QStringLiteral("clock"), m_clock},
                {QStringLiteral("firstCueChip"), m_chip},
                {QStringLiteral("firstCueCountdown"), m_countdown},
                {QStringLiteral("jumpCountdown"), m_jump},
                {QStringLiteral("gapOffer"), m_offer},
                {QStringLiteral("jumpNotice"), m_notice},
                {QStringLiteral("voiceStrip"), m_strip}};
    // Drawn bottom to top in this order.
    for (const auto& layer : m_layers)
        layer.second->raise();

    connect(stay, &QPushButton::clicked, this, &CallingVideoArea::stayHereClicked);
    connect(skip, &QPushButton::clicked, this, &CallingVideoArea::skipAheadClicked);
    // Runs last because setState() touches nearly every widget made above; it gives each layer an
    // explicit shown or hidden state from the start.
    setState({});
}

// Works through the layers from bottom to top. Apart from the chip and the first cue's number, a
// layer that gets hidden keeps its last text until it is shown again.
void CallingVideoArea::setState(const State& state)
{
    m_cover->setVisible(state.hideVideo);

    m_clock->setVisible(state.clock.has_value());
    if (state.clock) {
        if (m_clock->text() != *state.clock)
            m_clock->setText(*state.clock);
        // Font and style are set again only when the size has to change. The empty style sheet
        // marks the first clock ever shown, which must be styled whatever m_clockLarge holds.
        if (m_clock->font().pointSizeF() <= 0 || m_clockLarge != state.hideVideo || m_clock->styleSheet().isEmpty()) {
            m_clockLarge = state.hideVideo;
            // With the video hidden the clock becomes the main thing to look at: 54 points on a
            // lighter backing (0.35), against 30 points on 0.55 over the picture.
            m_clock->setFont(Typography::monospacedFont(state.hideVideo ? 54 : 30, Typography::Weight::Bold));
            m_clock->setStyleSheet(QStringLiteral("%1 padding: 8px 16px;").arg(onBlack(state.hideVideo ? 0.35 : 0.55, 10)));
        }
    }

    m_chip->setVisible(state.firstCueChip.has_value());
    // Unlike the clock, the chip's text is emptied when there is no value, so text("firstCueChip")
    // is empty as soon as the chip goes. The countdown number behaves the same way.
    m_chip->setText(state.firstCueChip.value_or(QString()));
    m_countdown->setVisible(state.firstCueCountdown.has_value());
    m_countdownNumber->setText(state.firstCueCountdown ? QString::number(*state.firstCueCountdown) : QString());

    m_jump->setVisible(state.pendingSkip.has_value());
    if (state.pendingSkip) {
        m_jumpTitle->setText(QStringLiteral("Jumping to Act %1").arg(state.pendingSkip->act.value_or(0)));
        m_jumpSpan->setText(QStringLiteral("%1 with nothing to call")
                                .arg(TrainerGapSkips::minutesSeconds(state.pendingSkip->secs)));
        // The countdown is printed as it comes in: a skipCountdown of 3 reads "in 3".
        m_jumpIn->setText(QStringLiteral("in %1").arg(state.skipCountdown));
    }
    // A pending jump takes precedence over an offer. If a State carries both, only the jump
    // countdown is shown, so "Skip ahead" is not on offer while a jump is already counting down.
    const bool offer = state.offeredSkip.has_value() && !state.pendingSkip.has_value();
    m_offer->setVisible(offer);
    if (offer)
        m_offerText->setText(QStringLiteral("No cues for %1").arg(TrainerGapSkips::minutesSeconds(state.offeredSkip->secs)));

    m_notice->setVisible(state.skipNote.has_value());
    if (state.skipNote)
        m_notice->setText(QStringLiteral("\u23ed %1").arg(*state.skipNote));

    m_strip->setVisible(state.voiceMode);
    if (state.voiceMode) {
        // The microphone picture is replaced only when listening changes, while the texts below
        // are refreshed on each call in voice mode.
        if (m_stripListening != state.listening) {
            m_stripMic->setPixmap(state.listening ? SymbolIcon::pixmap(QStringLiteral("mic.fill"), 14, Palette::red())
                                                  : SymbolIcon::pixmap(QStringLiteral("mic.slash"), 14, Palette::secondary()));
            m_stripListening = state.listening;
        }
        // An error wins over a transcript, and the transcript over the prompt. With both an error
        // and a transcript present, the error is shown and the transcript is not.
        const QString heard = !state.voiceError.isEmpty() ? state.voiceError
                              : !state.transcript.isEmpty()
                                  ? state.transcript
                                  : QStringLiteral("Listening\u2026 say \u201cLX 4 go\u201d");
        m_stripText->setText(heard);
        // An empty string clears the previous call, and text() relies on that to decide whether
        // the strip has a second line.
        m_stripCall->setText(state.lastSpokenCall.isEmpty() ? QString()
                                                            : QStringLiteral("Heard %1, not scored").arg(state.lastSpokenCall));
    }
}

// Lists names from bottom to top. isHidden() reports what setState() chose for each layer, so the
// result is the same before the window has been shown.
QStringList CallingVideoArea::visibleLayers() const
{
    QStringList names;
    for (const auto& [name, widget] : m_layers) {
        if (!widget->isHidden())
            names.append(name);
    }
    return names;
}

// Returns the text whether or not the layer is showing, so pair it with visibleLayers() to know
// what is on screen. Symbols drawn as pixmaps, such as the hourglass, are not part of it.
QString CallingVideoArea::text(const QString& layer) const
{
    if (layer == QStringLiteral("clock"))
        return m_clock->text();
    if (layer == QStringLiteral("firstCueChip"))
        return m_chip->text();
    if (layer == QStringLiteral("firstCueCountdown"))
        return m_countdownNumber->text();
    // Three lines in the order they appear on screen: the title, the span with nothing to call,
    // and the time left. The fixed "INTERVAL" heading is left out.
    if (layer == QStringLiteral("jumpCountdown"))
        return QStringList{m_jumpTitle->text(), m_jumpSpan->text(), m_jumpIn->text()}.join(QLatin1Char('\n'));
    if (layer == QStringLiteral("gapOffer"))
        return m_offerText->text();
    if (layer == QStringLiteral("jumpNotice"))
        return m_notice->text();
    if (layer == QStringLiteral("voiceStrip"))
        return m_stripCall->text().isEmpty() ? m_stripText->text()
                                             : m_stripText->text() + QLatin1Char('\n') + m_stripCall->text();
    // Reached for unknown names and also for "cover", whose wording is fixed and not kept in a
    // member.
    return {};
}

}  // namespace corvallet
