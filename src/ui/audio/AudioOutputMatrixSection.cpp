/*
 * Shows the state of the output buses and rebuilds nothing but the mixer, which exists only while
 * there is at least one bus. Adding a bus goes to the audio setup, and its signal then leads back
 * to refresh(), the one place where the note, the empty text, the mixer and the tone message are
 * set. The constructor calls it once at the end for the state found at the start.
 */
#include "ui/audio/AudioOutputMatrixSection.h"

#include "audio/AudioSetupManager.h"
#include "playback/PlayerManager.h"
#include "ui/audio/OutputMixerView.h"
#include "ui/audio/AudioViewLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Wraps by default because the notes are long; the title turns wrapping off again to stay on one
// line.
QLabel* sectionLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = audioViewLabel(text, font, colour, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

AudioOutputMatrixSection::AudioOutputMatrixSection(AudioSetupManager& audioSetup, PlayerManager* player, QWidget* parent)
    : QWidget(parent), m_audio(audioSetup), m_player(player)
{
    setObjectName(QStringLiteral("audioOutputMatrixSection"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = sectionLabel(QStringLiteral("Audio Outputs"), Typography::font(Typography::TextStyle::Headline),
                             Palette::primary(), this);
    title->setWordWrap(false);
    auto* symbol = new PlainLabel(this);
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("slider.horizontal.3"), 14, Palette::primary()));
    header->addWidget(symbol);
    header->addWidget(title);
    header->addStretch(1);
    m_add = new QPushButton(QStringLiteral("Add Output"), this);
    m_add->setObjectName(QStringLiteral("addOutputBus"));
    m_add->setFlat(true);
    m_add->setIcon(SymbolIcon::icon(QStringLiteral("plus.circle"), Palette::accent()));
    m_add->setFont(Typography::systemFont(12));
    m_add->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(Palette::cssRgba(Palette::accent())));
    connect(m_add, &QPushButton::clicked, this, [this] { m_audio.addOutputBus(); });
    header->addWidget(m_add);
    m_layout->addLayout(header);

    m_note = sectionLabel(QString(), Typography::font(Typography::TextStyle::Caption2), Palette::secondary(), this);
    m_layout->addWidget(m_note);
    m_empty = sectionLabel(QStringLiteral("No outputs. Click + to add one."), Typography::font(Typography::TextStyle::Caption),
                         Palette::secondary(), this);
    m_layout->addWidget(m_empty);
    m_toneStatus = sectionLabel(QString(), Typography::font(Typography::TextStyle::Caption), Palette::accentBlue(), this);
    m_toneStatus->setObjectName(QStringLiteral("testToneStatus"));
    m_layout->addWidget(m_toneStatus);

    connect(&m_audio, &AudioSetupManager::outputBusesChanged, this, &AudioOutputMatrixSection::refresh);
    connect(&m_audio, &AudioSetupManager::testToneStatusMessageChanged, this, &AudioOutputMatrixSection::refresh);
    // Without a player there is no signal to follow, and connecting to a null sender would only
    // make Qt print a warning.
    if (player)
        connect(player, &PlayerManager::loadedURLChanged, this, &AudioOutputMatrixSection::refresh);
    refresh();
}

// Only the last part of the path is shown: "/takes/day1/A01.mov" gives "A01.mov". A null player
// and a player with nothing loaded give the same text.
QString AudioOutputMatrixSection::sourceLabelNote(const PlayerManager* player)
{
    const std::optional<QUrl> loaded = player ? player->loadedURL() : std::nullopt;
    if (!loaded)
        return QStringLiteral("Source labels are the input track names. Open a recording and its own track names are "
                              "used instead.");
    return QStringLiteral("Source labels come from the loaded recording: ") + QFileInfo(loaded->path()).fileName() +
           QStringLiteral(". Where it names no track, the input track names are used.");
}

void AudioOutputMatrixSection::refresh()
{
    // The guarded pointer turns null when the player is destroyed, so the note then falls back to
    // the input tracks.
    m_note->setText(sourceLabelNote(m_player));
    const bool hasOutputs = !m_audio.outputBuses().isEmpty();
    m_empty->setVisible(!hasOutputs);
    // Created only on the step from no bus to some. Later bus changes find the mixer in place and
    // leave it, so its view state lasts.
    if (hasOutputs && !m_mixer) {
        m_mixer = new OutputMixerView(m_audio, false, this);
        // Inserted where the hidden empty text stands, which keeps the mixer below the note and
        // above the tone message.
        m_layout->insertWidget(m_layout->indexOf(m_empty), m_mixer);
    } else if (!hasOutputs && m_mixer) {
        // Deleted later because the change may have been started by a control inside the mixer,
        // whose handler is still running. The pointer is cleared at once, so a bus added before
        // the deletion gets a new mixer.
        m_mixer->deleteLater();
        m_mixer = nullptr;
    }
    const QString status = m_audio.testToneStatusMessage();
    m_toneStatus->setText(QStringLiteral("Test tone: ") + status);
    // Tests the bare message, since the label's text is never empty because of its prefix.
    m_toneStatus->setVisible(!status.isEmpty());
}

}  // namespace corvallet
