/*
 * Shows the playhead time and the current timecode section, and lets the user choose how the time
 * is written. The mode itself lives in the view: the two buttons only pass the choice on, and
 * refresh() reads it back to restyle them. Between refreshes a ticker rewrites the playhead text
 * alone, so the buttons and the section chip change only when refresh() runs. Both paths format
 * the time through labelText(), which keeps them in agreement.
 */
#include "ui/playback/PlaybackRulerRow.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "cues/CueManager.h"
#include "library/RecordingDurations.h"
#include "playback/PlaybackScreenRules.h"
#include "playback/PlayerManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"
#include "ui/playback/PlaybackView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace corvallet {

PlaybackRulerRow::PlaybackRulerRow(PlaybackView& view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("playbackRulerRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto* modes = new QWidget;
    modes->setObjectName(QStringLiteral("rulerModeSwitch"));
    modes->setStyleSheet(QStringLiteral("#rulerModeSwitch { background: rgba(255,255,255,0.06); "
                                        "border: 1px solid rgba(255,255,255,0.12); border-radius: 5px; }"));
    auto* modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(0);
    const auto modeButton = [](const QString& tooltip, const QString& name) {
        auto* button = new QPushButton;
        button->setObjectName(name);
        button->setFlat(true);
        button->setFixedSize(36, 22);
        button->setToolTip(plainToolTip(tooltip));
        return button;
    };
    m_elapsed = modeButton(QStringLiteral("Time from the start of the recording"), QStringLiteral("rulerElapsed"));
    m_wallClock = modeButton(QStringLiteral("Time of day, shows the wall-clock time at each point in the recording"),
                             QStringLiteral("rulerWallClock"));
    // The handlers change nothing in this row themselves; the highlight moves when refresh() next
    // reads the mode from the view.
    connect(m_elapsed, &QPushButton::clicked, this,
            [this] { m_view.setTimelineLabelMode(PlaybackTimelineLabelMode::elapsed); });
    connect(m_wallClock, &QPushButton::clicked, this,
            [this] { m_view.setTimelineLabelMode(PlaybackTimelineLabelMode::wallClock); });
    modeRow->addWidget(m_elapsed);
    modeRow->addWidget(m_wallClock);
    row->addWidget(modes);

    auto* rest = new QHBoxLayout;
    rest->setSpacing(10);
    rest->addStretch(1);
    m_playhead = new PlainLabel;
    m_playhead->setObjectName(QStringLiteral("rulerPlayhead"));
    m_playhead->setFont(Typography::monospacedDigitFont(11, Typography::Weight::Medium));
    rest->addWidget(m_playhead);
    m_chip = new QWidget;
    m_chip->setObjectName(QStringLiteral("sectionChip"));
    m_chip->setStyleSheet(QStringLiteral("#sectionChip { background: rgba(%1,%2,%3,0.14); border-radius: 9px; }")
                              .arg(Palette::accentBlue().red())
                              .arg(Palette::accentBlue().green())
                              .arg(Palette::accentBlue().blue()));
    auto* chipRow = new QHBoxLayout(m_chip);
    chipRow->setContentsMargins(8, 3, 8, 3);
    chipRow->setSpacing(4);
    auto* icon = new PlainLabel;
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("bookmark.fill"), SymbolIcon::boxSizeForPointSize(8),
                                       Palette::accentBlue()));
    chipRow->addWidget(icon);
    m_sectionName = new PlainLabel;
    m_sectionName->setFont(Typography::systemFont(10, Typography::Weight::Semibold));
    chipRow->addWidget(m_sectionName);
    // The effect lets refresh() make the chip fully transparent while it still takes part in the
    // layout. The chip owns it, and refresh() fetches it back through graphicsEffect(), so it must
    // not be removed or replaced by another effect type.
    m_chip->setGraphicsEffect(new QGraphicsOpacityEffect(m_chip));
    rest->addWidget(m_chip, 1, Qt::AlignLeft);
    row->addLayout(rest, 1);

    // The playhead label redraws four times a second while shown.
    m_ticker = new Ticker(std::chrono::milliseconds(250), [this](std::chrono::nanoseconds) {
        // The player is looked up again on every tick and may be null, in which case the last text
        // stays. Because labelText() also reads the mode each time, a new mode reaches this label
        // on the next tick even before a refresh().
        if (m_view.links().player)
            m_playhead->setText(labelText(m_view.links().player->currentTime()));
    }, nullptr, this);
    m_ticker->attach(this);
    m_ticker->start();
    // Has to come after everything above is built, since refresh() uses the buttons, the playhead
    // label, the chip and its opacity effect without null checks.
    refresh();
}

// Gives the time of day only if four things hold: the mode asks for it, there is a cue manager, it
// has sidecar metadata, and that metadata yields a date for this time. If one of them fails the
// elapsed time is returned instead, so in wall-clock mode a take without sidecar metadata still
// shows a usable label.
QString PlaybackRulerRow::labelText(double time) const
{
    const CueManager* cues = m_view.links().cueManager;
    if (m_view.timelineLabelMode() == PlaybackTimelineLabelMode::wallClock && cues && cues->sidecarMeta)
        if (const std::optional<QDateTime> date = cues->sidecarMeta->wallClockDate(time))
            return RecordingDurations::wallClockText(*date);
    return PlaybackScreenRules::formatElapsedTime(time);
}

void PlaybackRulerRow::refresh()
{
    // Exactly one of the two buttons is marked current, as both states are derived from this one
    // flag.
    const bool wall = m_view.timelineLabelMode() == PlaybackTimelineLabelMode::wallClock;
    const auto style = [](QPushButton* button, const QString& symbol, bool current) {
        button->setIcon(SymbolIcon::icon(symbol, current ? Palette::primary() : Palette::secondary()));
        button->setStyleSheet(current ? QStringLiteral("QPushButton { background: rgba(255,255,255,0.15); border: none; }")
                                      : QStringLiteral("QPushButton { background: transparent; border: none; }"));
        // Records the state on the button as a dynamic property; the style sheets set above do not
        // select on it, so it has no effect on the look.
        button->setProperty("current", current);
    };
    style(m_elapsed, QStringLiteral("timer"), !wall);
    style(m_wallClock, QStringLiteral("clock"), wall);
    const PlayerManager* player = m_view.links().player;
    // Updates the label at once instead of leaving it to the next tick, up to 250 ms later.
    // Without a player the old text stays.
    if (player)
        m_playhead->setText(labelText(player->currentTime()));
    const std::optional<TimecodeSection> section = m_view.currentTimecodeSection();
    // Three cases follow. With a section the chip is visible at opacity 1. With LTC but no section
    // it is visible at opacity 0, which holds its place in the row. With neither, or without a
    // player and a section, it is hidden and gives up its room.
    const bool hasLTC = player && !player->ltcSections().isEmpty();
    // Without a section the chip keeps its room (when the recording has
    // LTC) but shows nothing.
    m_chip->setVisible(section || hasLTC);
    m_sectionName->setText(section ? section->name : QStringLiteral(" "));
    // The unchecked cast relies on the constructor having installed a QGraphicsOpacityEffect on
    // the chip.
    static_cast<QGraphicsOpacityEffect*>(m_chip->graphicsEffect())->setOpacity(section ? 1.0 : 0.0);
    m_chip->setProperty("showsSection", section.has_value());
}

}  // namespace corvallet
