#include "ui/preferences/ShowControlPreferencesTab.h"

#include "links/AudioConsoleManager.h"
#include "links/CompanionManager.h"
#include "links/DisguiseManager.h"
#include "links/MilluminManager.h"
#include "links/PixeraManager.h"
#include "links/QLabManager.h"
#include "links/TheatreMixManager.h"
#include "model/CueSource.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/CompanionVariableLibrary.h"
#include "ui/preferences/LinkSettingsCard.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/QLabInstancesList.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

namespace {

using Field = LinkSettingsCard::Field;
using Kind = LinkSettingsCard::Field::Kind;

// A text field of manager `m` through its getter and setter.
template <typename M, typename Get, typename Set>
Field showControlText(const QString& label, QPointer<M> m, Get get, Set set, Kind kind = Kind::text)
{
    Field f;
    f.label = label;
    f.kind = kind;
    f.get = [m, get] { return m ? QString((m.data()->*get)()) : QString(); };
    f.set = [m, set](const QString& text) {
        if (m)
            (m.data()->*set)(text);
    };
    return f;
}

// A port (or any whole number) field; the setter takes an int.
template <typename M, typename Get, typename Set>
Field showControlPort(const QString& label, QPointer<M> m, Get get, Set set)
{
    Field f;
    f.label = label;
    f.kind = Kind::port;
    f.get = [m, get] { return m ? QString::number(int((m.data()->*get)())) : QString(); };
    f.set = [m, set](const QString& text) {
        if (m)
            (m.data()->*set)(text.toInt());
    };
    return f;
}

// A whole number from 0 (universe, channel): the setter clamps it.
template <typename M, typename Get, typename Set>
Field showControlNumber(const QString& label, QPointer<M> m, Get get, Set set)
{
    Field f = showControlPort(label, m, get, set);
    f.kind = Kind::text;
    f.width = 70;
    f.set = [m, set, get](const QString& text) {
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        if (m && ok)
            (m.data()->*set)(value);
    };
    return f;
}

// A switch of manager `m`: its setter takes a bool.
template <typename M, typename Get, typename Set>
Field showControlCheck(const QString& label, QPointer<M> m, Get get, Set set)
{
    Field f;
    f.label = label;
    f.kind = Kind::check;
    f.get = [m, get] { return m && (m.data()->*get)() ? QStringLiteral("true") : QStringLiteral("false"); };
    f.set = [m, set](const QString& text) {
        if (m)
            (m.data()->*set)(text == QStringLiteral("true"));
    };
    return f;
}

// A number with a fraction within [minimum, maximum], typed with a dot.
template <typename M, typename Get, typename Set>
Field showControlDecimal(const QString& label, QPointer<M> m, Get get, Set set, double minimum, double maximum)
{
    Field f;
    f.label = label;
    f.kind = Kind::decimal;
    f.minimum = minimum;
    f.maximum = maximum;
    f.get = [m, get] { return m ? QString::number(double((m.data()->*get)()), 'g', 10) : QString(); };
    f.set = [m, set](const QString& text) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (m && ok)
            (m.data()->*set)(value);
    };
    return f;
}

template <typename M, typename Signal>
std::function<void(QObject*, std::function<void()>)> showControlObserve(QPointer<M> m, std::initializer_list<Signal> signalList)
{
    QList<Signal> list(signalList);
    return [m, list](QObject* context, std::function<void()> refresh) {
        if (!m)
            return;
        for (Signal s : list)
            QObject::connect(m.data(), s, context, refresh);
    };
}

template <typename M>
void showControlSwitch(LinkSettingsCard::Link& link, QPointer<M> m)
{
    link.enabled = [m] { return m && m->enabled(); };
    link.setEnabled = [m](bool on) {
        if (m)
            m->setEnabled(on);
    };
}

LinkSettingsCard::Link showControlQLab(QLabManager* manager)
{
    QPointer<QLabManager> m(manager);
    LinkSettingsCard::Link link;
    showControlSwitch(link, m);
    link.fields = {showControlText(QStringLiteral("Host"), m, &QLabManager::host, &QLabManager::setHost),
                   showControlPort(QStringLiteral("QLab port"), m, &QLabManager::qlabPort, &QLabManager::setQLabPort),
                   showControlPort(QStringLiteral("Reply port"), m, &QLabManager::replyPort, &QLabManager::setReplyPort),
                   // Kept in the secret store by the link, never in the settings.
                   showControlText(QStringLiteral("Passcode"), m, &QLabManager::passcode, &QLabManager::setPasscode,
                                   Kind::secret)};
    link.working = [m] { return m && m->isConnected(); };
    link.status = [m] { return m ? m->statusMessage() : QString(); };
    // A changed setting takes effect through a fresh connection.
    link.apply = [m] {
        if (!m)
            return;
        m->disconnectLink();
        if (m->enabled())
            m->connectLink();
    };
    // Where no secret service answered the passcode is kept in a file.
    link.detail = [m] {
        return m && m->isPasscodeKeptInFallbackFile()
                   ? QStringLiteral("No secret service answered, so the passcode is kept in a settings file only you can read.")
                   : QString();
    };
    link.observe = showControlObserve(m, {&QLabManager::changed});
    // Further QLab computers of the same show.
    link.extra = [m](QWidget* parent) -> QWidget* { return m ? new QLabInstancesList(m.data(), parent) : nullptr; };
    return link;
}

template <typename M>
void showControlListener(LinkSettingsCard::Link& link, QPointer<M> m)
{
    link.working = [m] { return m && m->isListening(); };
    link.problem = [m] {
        const QString s = m ? m->statusMessage() : QString();
        return s.contains(QStringLiteral("in use")) || s.contains(QStringLiteral("failed")) ? s : QString();
    };
    link.status = [m] { return m ? m->statusMessage() : QString(); };
    // Restarting a link that was switched off stops it.
    link.apply = [m] {
        if (m)
            m->restart();
    };
    link.observe = showControlObserve(m, {&M::statusChanged});
}

LinkSettingsCard::Link showControlPixera(PixeraManager* manager)
{
    QPointer<PixeraManager> m(manager);
    LinkSettingsCard::Link link;
    showControlSwitch(link, m);
    showControlListener(link, m);
    link.fields = {showControlPort(QStringLiteral("Listen port"), m, &PixeraManager::listenPort, &PixeraManager::setListenPort),
                   showControlText(QStringLiteral("Host"), m, &PixeraManager::host, &PixeraManager::setHost),
                   showControlPort(QStringLiteral("Send port"), m, &PixeraManager::sendPort, &PixeraManager::setSendPort),
                   showControlPort(QStringLiteral("API port"), m, &PixeraManager::apiPort, &PixeraManager::setApiPort),
                   showControlCheck(QStringLiteral("Follow the timeline"), m, &PixeraManager::pollEnabled,
                                    &PixeraManager::setPollEnabled),
                   showControlDecimal(QStringLiteral("Assumed frame rate"), m, &PixeraManager::assumedFps,
                                      &PixeraManager::setAssumedFps, 1, 240)};
    link.observe = showControlObserve(m, {&PixeraManager::statusChanged, &PixeraManager::apiChanged});
    // The live playhead of the selected timeline, read through Pixera's API.
    link.detail = [m] {
        if (!m || !m->pollEnabled())
            return QString();
        if (!m->isApiConnected())
            return QStringLiteral("Timeline: API not connected (%1:%2)").arg(m->host()).arg(m->apiPort());
        const double fps = m->timelineFps() > 0 ? m->timelineFps() : m->assumedFps();
        QString line = QStringLiteral("Timeline: ") + (m->timelineName().isEmpty() ? QStringLiteral("none selected")
                                                                                    : m->timelineName());
        line += QStringLiteral(" \u00B7 ") + QString::number(m->positionSeconds(), 'f', 2) + QStringLiteral(" s");
        line += QStringLiteral(" \u00B7 ") + QString::number(fps, 'g', 6) + QStringLiteral(" fps");
        if (m->timelineFps() <= 0)
            line += QStringLiteral(" (assumed)");
        line += m->isTimelinePlaying() ? QStringLiteral(" \u00B7 playing") : QStringLiteral(" \u00B7 stopped");
        return line;
    };
    link.note = QStringLiteral("In Pixera, have each cue send the OSC message `/corvallet/cue` with its number and "
                               "name, and `/corvallet/stop` to end the running cue, to this computer's listen port.");
    return link;
}

LinkSettingsCard::Link showControlDisguise(DisguiseManager* manager)
{
    QPointer<DisguiseManager> m(manager);
    LinkSettingsCard::Link link;
    showControlSwitch(link, m);
    showControlListener(link, m);
    link.fields = {
        showControlPort(QStringLiteral("Listen port"), m, &DisguiseManager::listenPort, &DisguiseManager::setListenPort),
        showControlText(QStringLiteral("Host"), m, &DisguiseManager::host, &DisguiseManager::setHost),
        showControlPort(QStringLiteral("Send port"), m, &DisguiseManager::sendPort, &DisguiseManager::setSendPort),
        showControlText(QStringLiteral("Section label address"), m, &DisguiseManager::customLabelAddress,
                        &DisguiseManager::setCustomLabelAddress)};
    return link;
}

LinkSettingsCard::Link showControlMillumin(MilluminManager* manager)
{
    QPointer<MilluminManager> m(manager);
    LinkSettingsCard::Link link;
    showControlSwitch(link, m);
    showControlListener(link, m);
    link.fields = {
        showControlPort(QStringLiteral("Listen port"), m, &MilluminManager::listenPort, &MilluminManager::setListenPort),
        showControlText(QStringLiteral("Host"), m, &MilluminManager::host, &MilluminManager::setHost),
        showControlPort(QStringLiteral("Send port"), m, &MilluminManager::sendPort, &MilluminManager::setSendPort)};
    return link;
}

LinkSettingsCard::Link showControlCompanion(CompanionManager* manager, CompanionVariableLibrary::OverlayTexts overlayTexts)
{
    QPointer<CompanionManager> m(manager);
    LinkSettingsCard::Link link;
    showControlSwitch(link, m);
    // Its setters restart the polling themselves.
    link.fields = {showControlText(QStringLiteral("Host"), m, &CompanionManager::host, &CompanionManager::setHost),
                   showControlPort(QStringLiteral("Port"), m, &CompanionManager::port, &CompanionManager::setPort),
                   showControlNumber(QStringLiteral("Poll every (ms)"), m, &CompanionManager::pollIntervalMs,
                                     &CompanionManager::setPollIntervalMs)};
    link.working = [m] { return m && m->isConnected(); };
    link.status = [m] { return m ? m->statusMessage() : QString(); };
    link.observe = showControlObserve(m, {&CompanionManager::statusChanged});
    link.extra = [m, overlayTexts](QWidget* parent) -> QWidget* {
        return m ? new CompanionVariableLibrary(m.data(), overlayTexts, parent) : nullptr;
    };
    return link;
}

LinkSettingsCard::Link showControlTheatreMix(TheatreMixManager* manager)
{
    QPointer<TheatreMixManager> m(manager);
    LinkSettingsCard::Link link;
    showControlSwitch(link, m);
    link.fields = {showControlText(QStringLiteral("Host"), m, &TheatreMixManager::host, &TheatreMixManager::setHost),
                   showControlPort(QStringLiteral("Port"), m, &TheatreMixManager::port, &TheatreMixManager::setPort)};
    link.working = [m] { return m && m->isOnline(); };
    link.status = [m] { return m ? m->statusMessage() : QString(); };
    link.apply = [m] {
        if (!m)
            return;
        m->stop();
        if (m->enabled())
            m->start();
    };
    link.observe = showControlObserve(m, {&TheatreMixManager::statusChanged});
    return link;
}

LinkSettingsCard::Link showControlAudioConsole(AudioConsoleManager* manager)
{
    QPointer<AudioConsoleManager> m(manager);
    LinkSettingsCard::Link link;
    showControlSwitch(link, m);
    link.fields = {showControlText(QStringLiteral("Host"), m, &AudioConsoleManager::host, &AudioConsoleManager::setHost),
                   showControlPort(QStringLiteral("Port"), m, &AudioConsoleManager::port, &AudioConsoleManager::setPort)};
    Field type;
    type.label = QStringLiteral("Console");
    type.kind = Kind::choice;
    type.width = 180;
    type.options = [] {
        return QList<std::pair<QString, QString>>{{QStringLiteral("yamahaRCP"), QStringLiteral("Yamaha (RCP)")}};
    };
    type.get = [m] { return m ? QStringLiteral("yamahaRCP") : QString(); };
    type.set = [m](const QString&) {
        if (m)
            m->setConsoleType(AudioConsoleManager::ConsoleType::yamahaRCP);
    };
    link.fields.prepend(type);
    // What the console said last: its model and the scenes it reported.
    link.detail = [m] { return m ? m->lastMessage() : QString(); };
    link.working = [m] { return m && m->isConnected(); };
    link.status = [m] {
        if (!m)
            return QString();
        return m->isConnected() ? QStringLiteral("Connected to %1:%2").arg(m->host()).arg(m->effectivePort())
                                : QStringLiteral("Not connected");
    };
    link.apply = [m] {
        if (m)
            m->restart();
    };
    link.observe =
        showControlObserve(m, {&AudioConsoleManager::connectedChanged, &AudioConsoleManager::lastMessageChanged});
    return link;
}

}  // namespace

bool ShowControlPreferencesTab::hasLinks(const Environment& env)
{
    return env.qlab || env.pixera || env.disguise || env.millumin || env.companion || env.theatreMix
        || env.audioConsole;
}

ShowControlPreferencesTab::ShowControlPreferencesTab(const Environment& env, QWidget* parent,
                                                     CompanionVariableLibrary::OverlayTexts overlayTexts)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("showControlPreferences"));
    const PreferenceWidgets::Page page = PreferenceWidgets::headedPage(
        this, QStringLiteral("Show control and media servers"),
        QStringLiteral("Cues from these systems are stamped into each recording, and recorded cues can be fired back "
                       "to them. Each link is off until switched on here."));
    QWidget* content = page.content;
    QVBoxLayout* column = page.column;
    auto add = [&](const QString& title, const QString& toggle, LinkSettingsCard::Link link) {
        auto* card = new LinkSettingsCard(title, toggle, std::move(link), content);
        card->setObjectName(title);
        column->addWidget(card);
    };
    if (env.qlab)
        add(displayName(CueSource::qlab), QStringLiteral("Connect to QLab"), showControlQLab(env.qlab));
    if (env.pixera)
        add(displayName(CueSource::pixera), QStringLiteral("Receive Pixera cues over OSC"), showControlPixera(env.pixera));
    if (env.disguise)
        add(displayName(CueSource::disguise), QStringLiteral("Receive disguise show control"), showControlDisguise(env.disguise));
    if (env.millumin)
        add(displayName(CueSource::millumin), QStringLiteral("Receive Millumin over OSC"), showControlMillumin(env.millumin));
    if (env.companion)
        add(QStringLiteral("Companion"), QStringLiteral("Read Companion variables"), showControlCompanion(env.companion, overlayTexts));
    if (env.theatreMix)
        add(displayName(CueSource::theatreMix), QStringLiteral("Subscribe to TheatreMix"), showControlTheatreMix(env.theatreMix));
    if (env.audioConsole)
        add(QStringLiteral("Audio console"), QStringLiteral("Follow scene recalls"),
            showControlAudioConsole(env.audioConsole));
    column->addStretch(1);
    page.scroll->setWidget(content);
}

LinkSettingsCard* ShowControlPreferencesTab::card(const QString& title) const
{
    return findChild<LinkSettingsCard*>(title);
}

}  // namespace corvallet
