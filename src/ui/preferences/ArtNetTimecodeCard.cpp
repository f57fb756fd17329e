/*
 * Shows the listener's state and passes the user's choices to the network timecode manager. Data
 * runs in a circle: the switch and the stream list call the manager's setters, its change signals
 * reach the refresh coalescer, and that runs refresh, which reads everything back. The wording and
 * the list entries come from TimecodePreferenceRules, so this code only places them in widgets.
 */
#include "ui/preferences/ArtNetTimecodeCard.h"

#include "timecode/NetworkTimecodeManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/SourceStatusRow.h"
#include "ui/preferences/TimecodePreferenceRules.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvallet {

// The environment is kept by reference and must outlive the card. Its networkTimecode must be set,
// because the constructor and refresh use it without a check.
ArtNetTimecodeCard::ArtNetTimecodeCard(Environment& env, QWidget* parent) : PreferenceCard(12, 10, parent), m_env(env)
{
    NetworkTimecodeManager* manager = m_env.networkTimecode;
    m_switch = addTitleWithSwitch(QStringLiteral("Art-Net Timecode"), QStringLiteral("network.badge.shield.half.filled"), Palette::green());

    // The rows below the title live in one details widget, so refresh can hide them together when
    // the listener is switched off.
    const Details block = addDetails();
    m_details = block.widget;
    QVBoxLayout* details = block.rows;
    m_status = new SourceStatusRow(m_details);
    m_status->setObjectName(QStringLiteral("artnetStatus"));
    details->addWidget(m_status);

    auto* streamRow = new QHBoxLayout;
    streamRow->setSpacing(8);
    streamRow->addWidget(PreferenceWidgets::label(QStringLiteral("Stream ID"), Typography::systemFont(11), Palette::secondary()));
    m_stream = new QComboBox(m_details);
    m_stream->setObjectName(QStringLiteral("artnetStream"));
    // The visible caption is a separate label, so the combo box gets the name itself for screen
    // readers.
    m_stream->setAccessibleName(QStringLiteral("Stream ID"));
    m_stream->setFixedWidth(140);
    streamRow->addWidget(m_stream);
    m_heard = PreferenceWidgets::label(QString(), Typography::monospacedFont(10), Palette::tertiary(), m_details);
    m_heard->setObjectName(QStringLiteral("artnetHeard"));
    streamRow->addWidget(m_heard);
    streamRow->addStretch(1);
    details->addLayout(streamRow);
    details->addWidget(PreferenceWidgets::note(
        QStringLiteral("grandMA3 can send several timecode streams, each with a Stream ID. Pick the one to follow, or Any "
                       "stream to use whatever arrives."),
        10, Palette::tertiary()));
    m_error = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption), Palette::accent(), m_details);
    m_error->setObjectName(QStringLiteral("artnetError"));
    m_error->setWordWrap(true);
    details->addWidget(m_error);
    details->addWidget(PreferenceWidgets::note(
        QStringLiteral("UDP 6454, opcode 0x9700 (ArtTimeCode). Accepts unicast and broadcast. grandMA3: Timecode → ArtNet; "
                       "ETC Eos: Settings → Network → ArtNet Timecode."),
        10, Palette::tertiary()));

    // The manager is the context object, so Qt drops this connection when the manager is
    // destroyed.
    connect(m_switch, &ToggleSwitch::clicked, manager, [manager](bool on) { manager->setArtnetEnabled(on); });
    // The Stream ID is taken from the item's data, not from its position, since the entries change
    // with the streams seen. QComboBox emits activated only for a user's choice, so filling the
    // list in refresh doesn't write back to the manager.
    connect(m_stream, &QComboBox::activated, manager,
            [this, manager](int index) { manager->setArtnetStreamID(m_stream->itemData(index).toInt()); });

    // Every manager field that refresh shows needs its signal watched here; a new field without
    // one would go stale on screen until another signal fires.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(manager, &NetworkTimecodeManager::artnetEnabledChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::artnetStreamIDChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::artnetStreamsSeenChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::artnetReceivingChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::artnetListeningChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::artnetErrorChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::artnetTimecodeChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::artnetSenderIPChanged);
    // Fills the card before any signal arrives. It comes last because refresh touches all the
    // widgets made above.
    m_refresh->refreshNow();
}

// Reads the manager afresh on each run and keeps nothing in between, so several changes can be
// covered by a single run.
void ArtNetTimecodeCard::refresh()
{
    const NetworkTimecodeManager& manager = *m_env.networkTimecode;
    m_switch->setChecked(manager.artnetEnabled());
    m_details->setVisible(manager.artnetEnabled());
    const StatusWord status = TimecodePreferenceRules::listenerStatus(manager.artnetReceiving(), manager.artnetError(),
                                                                      manager.artnetListening(), Palette::green());
    m_status->setStatus(status.text, status.color);
    const bool receiving = manager.artnetReceiving();
    // Without reception the timecode is passed as nullopt, so the last received value isn't shown
    // as if it were live.
    m_status->setTimecode(receiving ? std::optional<QString>(manager.artnetTimecode()) : std::nullopt);
    // The sender needs both reception and a non-empty address; otherwise the row gets no origin
    // instead of a bare "from ".
    m_status->setOrigin(receiving && !manager.artnetSenderIP().isEmpty()
                            ? std::optional<QString>(QStringLiteral("from ") + manager.artnetSenderIP())
                            : std::nullopt);
    // The followed ID goes in along with the streams seen, and again as the value to select.
    PreferenceWidgets::setEntries(m_stream,
                                  TimecodePreferenceRules::artNetStreamEntries(manager.artnetStreamsSeen(), manager.artnetStreamID()),
                                  QVariant(manager.artnetStreamID()));
    m_heard->setText(TimecodePreferenceRules::heardStreamsText(manager.artnetStreamsSeen()));
    m_error->setText(manager.artnetError());
    // An empty message hides the label, so it takes no room in the details.
    m_error->setVisible(!manager.artnetError().isEmpty());
}

}  // namespace corvallet
