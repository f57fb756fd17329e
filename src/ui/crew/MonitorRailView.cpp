/*
 * Fills a one-line strip with the lighting cue, show phase, recording mark, latest chat message
 * and latency. The text methods each derive one string from the session or chat store and return
 * an empty one when there is nothing to show, except for the cue, which keeps its prefix.
 * refresh() puts the strings into the labels and hides the empty ones. The constructor ties it to
 * the chat store's changed signal, so session values are read again on each such call.
 */
#include "ui/crew/MonitorRailView.h"

#include "shared-client/ChatStore.h"
#include "shared-client/session/SessionStore.h"
#include "ui/crew/MonitorStyle.h"
#include "ui/crew/MonitorTexts.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>

namespace corvallet {

MonitorRailView::MonitorRailView(CorvalletKit::SessionStore& session, CorvalletKit::ChatStore& chat, QWidget* parent)
    : QWidget(parent), m_session(session), m_chat(chat)
{
    setObjectName(QStringLiteral("monitorRail"));
    setMinimumHeight(44);
    setMaximumHeight(48);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(14);
    m_cue = monitor::label(this, Typography::systemFont(22, Typography::Weight::Bold), Palette::accentBlue());
    row->addWidget(m_cue);
    m_phase = monitor::label(this, Typography::font(Typography::TextStyle::Caption, Typography::Weight::Bold),
                             Palette::secondary());
    row->addWidget(m_phase);
    m_rec = monitor::label(this, Typography::systemFont(9), Palette::red(), QStringLiteral("\u25CF"));
    row->addWidget(m_rec);
    m_chatLine = monitor::label(this, Typography::font(Typography::TextStyle::Caption), Palette::secondary());
    m_chatLine->setMinimumWidth(0);
    // Ignored drops the text's own width from the layout, so a long message cannot widen the
    // strip; the stretch of 1 gives the line the room that is left.
    m_chatLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_chatLine, 1);
    m_latency = monitor::label(this, Typography::monospacedDigitFont(9), Palette::tertiary());
    row->addWidget(m_latency);
    connect(&m_chat, &CorvalletKit::ChatStore::changed, this, &MonitorRailView::refresh);
    refresh();
}

QString MonitorRailView::cueText() const
{
    return QStringLiteral("LX ") + monitor::cueNumber(m_session.state().lightingCue);
}

QString MonitorRailView::phaseText() const
{
    const CorvalletKit::ServerState& state = m_session.state();
    const QString& phase = state.showStatePhase;
    // A label is shown for these three phases only. Phase "act" with label "Act 1" gives "Act 1";
    // another phase or an empty label gives an empty string.
    if (state.showStateLabel.isEmpty()
        || !(phase == QLatin1String("preshow") || phase == QLatin1String("act") || phase == QLatin1String("interval")))
        return QString();
    return state.showStateLabel;
}

QString MonitorRailView::chatText() const
{
    const QList<CorvalletKit::ChatMessage>& messages = m_chat.messages();
    // Must come first, as last() needs a list that is not empty.
    if (messages.isEmpty())
        return QString();
    // One line: the body's line breaks become spaces.
    QString body = messages.last().body;
    // Changes a copy, so the stored message keeps its line breaks.
    body.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return messages.last().authorName + QStringLiteral(": ") + body;
}

QString MonitorRailView::latencyText() const
{
    const std::optional<double> latency = m_session.latencySeconds();
    // The namespace is needed here: the bare name would find this method itself.
    return latency ? monitor::latencyText(*latency) : QString();
}

void MonitorRailView::refresh()
{
    m_cue->setText(cueText());
    const QString phase = phaseText();
    m_phase->setText(phase);
    m_phase->setVisible(!phase.isEmpty());
    // Set on each refresh, so the colour goes back to secondary once the interval is over.
    monitor::setColour(m_phase, m_session.state().showStatePhase == QLatin1String("interval") ? Palette::orange()
                                                                                              : Palette::secondary());
    m_rec->setVisible(m_session.state().isRecording);
    const QString chat = chatText();
    m_chatLine->setText(chat);
    m_chatLine->setVisible(!chat.isEmpty());
    const QString latency = latencyText();
    m_latency->setText(latency);
    m_latency->setVisible(!latency.isEmpty());
}

}  // namespace corvallet
