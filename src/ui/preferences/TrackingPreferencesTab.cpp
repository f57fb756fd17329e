#include "ui/preferences/TrackingPreferencesTab.h"

#include "tracking/PSNManager.h"
#include "tracking/RTTrPManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/TrackingReceiverCard.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// The settings and status every tracking receiver shares.
template <class Manager>
TrackingReceiverCard::Receiver trackingReceiverOf(Manager* manager)
{
    QPointer<Manager> m(manager);
    TrackingReceiverCard::Receiver r;
    r.enabled = [m] { return m && m->enabled(); };
    r.setEnabled = [m](bool on) {
        if (m)
            m->setEnabled(on);
    };
    r.group = [m] { return m ? m->group() : QString(); };
    r.setGroup = [m](const QString& text) {
        if (m)
            m->setGroup(text);
    };
    r.port = [m] { return m ? m->port() : quint16(0); };
    r.setPort = [m](quint16 port) {
        if (m)
            m->setPort(port);
    };
    r.listening = [m] { return m && m->isListening(); };
    r.receiving = [m] { return m && m->receiving(); };
    r.observe = [m](QObject* context, std::function<void()> refresh) {
        if (!m)
            return;
        QObject::connect(m, &Manager::settingsChanged, context, refresh);
        QObject::connect(m, &Manager::statusChanged, context, refresh);
    };
    return r;
}

TrackingReceiverCard::Receiver trackingPSNReceiver(PSNManager* psn)
{
    QPointer<PSNManager> m(psn);
    TrackingReceiverCard::Receiver r = trackingReceiverOf(psn);
    r.sourceLine = [m] {
        if (!m || m->systemName().isEmpty())
            return QString();
        return QStringLiteral("Source: %1, %2 trackers").arg(m->systemName()).arg(m->trackers().size());
    };
    // The source line also follows the trackers.
    r.observe = [m, shared = r.observe](QObject* context, std::function<void()> refresh) {
        shared(context, refresh);
        if (m)
            QObject::connect(m, &PSNManager::trackersChanged, context, refresh);
    };
    return r;
}

TrackingReceiverCard::Receiver trackingRTTrPReceiver(RTTrPManager* rttrp)
{
    QPointer<RTTrPManager> m(rttrp);
    TrackingReceiverCard::Receiver r = trackingReceiverOf(rttrp);
    r.error = [m] { return m ? m->error() : QString(); };
    return r;
}

}  // namespace

TrackingPreferencesTab::TrackingPreferencesTab(const Environment& env, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("trackingPreferences"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(PreferenceWidgets::label(QStringLiteral("Position tracking"),
                                               Typography::font(Typography::TextStyle::Headline), Palette::primary(),
                                               content));
    QLabel* caption = PreferenceWidgets::label(
        QStringLiteral("Trackers drive the Stage Visualizer and are saved with each recording, so the moves play back "
                       "with the video."),
        Typography::font(Typography::TextStyle::Caption), Palette::secondary(), content);
    caption->setWordWrap(true);
    column->addWidget(caption);
    if (env.psnManager) {
        m_psn = new TrackingReceiverCard(QStringLiteral("PSN"), QStringLiteral("Receive PSN (PosiStageNet)"),
                                         trackingPSNReceiver(env.psnManager), content);
        m_psn->setObjectName(QStringLiteral("psnCard"));
        column->addWidget(m_psn);
    }
    if (env.rttrpManager) {
        m_rttrp = new TrackingReceiverCard(QStringLiteral("RTTrP"), QStringLiteral("Receive RTTrP (BlackTrax)"),
                                           trackingRTTrPReceiver(env.rttrpManager), content);
        m_rttrp->setObjectName(QStringLiteral("rttrpCard"));
        column->addWidget(m_rttrp);
    }
    column->addStretch(1);
    scroll->setWidget(content);
}

}  // namespace corvallet
