/*
 * Adapts each position tracking manager to the set of callbacks that a TrackingReceiverCard works
 * with, and puts the resulting cards on one scrolling page. A shared template covers the switch,
 * group, port and status of either manager. The two specific functions then add what differs: a
 * source line with tracker updates for PSN, an error text for RTTrP. The card thus needs no
 * knowledge of the manager types.
 */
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
    // A QPointer turns null when its manager is destroyed, and the callbacks hold copies of it. A
    // card that outlives its manager then reads false, empty text and port 0, which it shows as
    // "Off", and its setters do nothing.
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
        // The card passed as context bounds the life of the connections: Qt drops them when either
        // the manager or the card is destroyed.
        QObject::connect(m, &Manager::settingsChanged, context, refresh);
        QObject::connect(m, &Manager::statusChanged, context, refresh);
    };
    return r;
}

TrackingReceiverCard::Receiver trackingPSNReceiver(PSNManager* psn)
{
    QPointer<PSNManager> m(psn);
    TrackingReceiverCard::Receiver r = trackingReceiverOf(psn);
    // Gives an empty text while no system name is known, which makes the card hide the line. With
    // the name "Main" and 12 trackers it reads "Source: Main, 12 trackers".
    r.sourceLine = [m] {
        if (!m || m->systemName().isEmpty())
            return QString();
        return QStringLiteral("Source: %1, %2 trackers").arg(m->systemName()).arg(m->trackers().size());
    };
    // The source line also follows the trackers.
    r.observe = [m, shared = r.observe](QObject* context, std::function<void()> refresh) {
        // The capture copied the shared callback before r.observe was replaced, so this call
        // reaches the settings and status connections and not the new callback itself.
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
    // Set for RTTrP only. The PSN receiver leaves this callback empty, and the card takes that as
    // no error.
    r.error = [m] { return m ? m->error() : QString(); };
    return r;
}

}  // namespace

TrackingPreferencesTab::TrackingPreferencesTab(const Environment& env, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("trackingPreferences"));
    const PreferenceWidgets::Page page = PreferenceWidgets::headedPage(
        this, QStringLiteral("Position tracking"),
        QStringLiteral("Trackers drive the Stage Visualizer and are saved with each recording, so the moves play back "
                       "with the video."));
    QWidget* content = page.content;
    QVBoxLayout* column = page.column;
    // Without the manager no card is made and psnCard() stays null, so callers have to check it.
    // The RTTrP card below follows the same rule.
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
    // The stretch takes up the spare height, keeping the cards at the top.
    column->addStretch(1);
    page.scroll->setWidget(content);
}

}  // namespace corvallet
