/*
 * Wraps one status chip and decides whether it shows the player's timecode or its live state. A
 * mode change starts or stops the ticker, and each tick passes a shortened text to the chip if it
 * differs.
 */
#include "PlaybackTimecodeChip.h"

#include "LTCStatusChip.h"
#include "appstate/AppState.h"
#include "playback/PlayerManager.h"
#include "ui/kit/Ticker.h"

#include <QHBoxLayout>

namespace corvallet {

PlaybackTimecodeChip::PlaybackTimecodeChip(const Environment& environment, QWidget* parent)
    : QWidget(parent), m_env(environment)
{
    Q_ASSERT(m_env.appState);
    setObjectName(QStringLiteral("playbackTimecodeChip"));
    setFixedWidth(160);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_chip = new LTCStatusChip(m_env, std::nullopt, this);
    row->addWidget(m_chip, 0, Qt::AlignCenter);
    // Sampled rather than pushed: the toolbar redraws at most four times a
    // second for the playhead.
    m_ticker = new Ticker(std::chrono::milliseconds(250), [this](std::chrono::nanoseconds) { sample(); },
                          &m_env.appState->scheduler(), this);
    m_ticker->attach(this);
    connect(m_env.appState, &AppState::modeStateChanged, this, &PlaybackTimecodeChip::modeChanged);
    // Takes up the mode already set; it uses the chip and the ticker, so both must exist by now.
    modeChanged();
}

QString PlaybackTimecodeChip::timecodeWithoutFrames(const QString& text)
{
    const QStringList pieces = text.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() != 4)
        return text;
    return pieces.mid(0, 3).join(u':');
}

bool PlaybackTimecodeChip::isSampling() const
{
    return m_ticker->isRunning();
}

void PlaybackTimecodeChip::modeChanged()
{
    if (m_env.appState->modeState() == AppMode::playback && m_env.player) {
        // Fills the chip now instead of leaving it to the ticker's first call.
        sample();
        m_ticker->start();
        return;
    }
    m_ticker->stop();
    // A chip that is already live is left alone.
    if (m_chip->isRecordedVariant())
        m_chip->setPlaybackTimecode(std::nullopt);
}

void PlaybackTimecodeChip::sample()
{
    if (!m_env.player)
        return;
    const QString text = timecodeWithoutFrames(m_env.player->currentTimecode());
    // The variant is tested as well as the text, because a live chip that happens to show the same
    // text must still switch over.
    if (!m_chip->isRecordedVariant() || m_chip->timecodeText() != text)
        m_chip->setPlaybackTimecode(text);
}

}  // namespace corvallet
