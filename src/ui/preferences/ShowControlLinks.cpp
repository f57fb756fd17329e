/*
 * Describes four show-control managers to the generic settings card, as a set of closures that
 * read and write one manager. Small templates build the parts the links have in common: text,
 * port, check and decimal fields, the on/off switch, and the status, restart and change
 * notification of a listening link. Each showControl function then combines them for its manager
 * and adds what is particular to it. Field values travel as strings in both directions, and the
 * templates convert them to the manager's types. Every closure holds the manager through a
 * QPointer, so a card that outlives its manager reads blank or off values and its writes do
 * nothing.
 */
#include "ui/preferences/ShowControlLinks.h"

#include "links/DisguiseManager.h"
#include "links/MilluminManager.h"
#include "links/PixeraManager.h"
#include "links/TheatreMixManager.h"

#include <QPointer>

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
    // The getter is a pointer to member, called on the live object. The explicit QString gives
    // both branches one type, whether the getter returns a value or a reference.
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
    // The cast to int settles which QString::number overload is used, whatever integer type the
    // getter returns.
    f.get = [m, get] { return m ? QString::number(int((m.data()->*get)())) : QString(); };
    f.set = [m, set](const QString& text) {
        if (m)
            (m.data()->*set)(text.toInt());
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
    // && binds tighter than ?:, so the whole condition is "manager exists and the getter is true".
    // A manager that is gone reads as "false", not as empty text.
    f.get = [m, get] { return m && (m.data()->*get)() ? QStringLiteral("true") : QStringLiteral("false"); };
    f.set = [m, set](const QString& text) {
        // Only the exact text "true" switches on; anything else switches off. It must match the
        // strings produced by the getter above.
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
    // The range travels with the field. The setter closure below does not compare against it and
    // passes on whatever number it parsed.
    f.minimum = minimum;
    f.maximum = maximum;
    // Up to ten significant digits without trailing zeros: 25.0 is shown as "25" and 29.97 as
    // "29.97".
    f.get = [m, get] { return m ? QString::number(double((m.data()->*get)()), 'g', 10) : QString(); };
    f.set = [m, set](const QString& text) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (m && ok)
            (m.data()->*set)(value);
    };
    return f;
}

// Makes the function that ties a manager's change signals to a card's refresh. All signals in one
// call must have the same member-pointer type, because Signal is deduced once for the whole list.
template <typename M, typename Signal>
std::function<void(QObject*, std::function<void()>)> showControlObserve(QPointer<M> m, std::initializer_list<Signal> signalList)
{
    // Copied because the array behind an initializer_list ends with the call, while the returned
    // closure runs later.
    QList<Signal> list(signalList);
    return [m, list](QObject* context, std::function<void()> refresh) {
        if (!m)
            return;
        // Every signal calls the same refresh. With `context` as the receiver, Qt drops the
        // connections when that object is destroyed, so refresh can't run for a card that is gone.
        for (Signal s : list)
            QObject::connect(m.data(), s, context, refresh);
    };
}

// Fills in the on/off pair. Any manager with enabled() and setEnabled(bool) fits, and all four
// links use it.
template <typename M>
void showControlSwitch(LinkSettingsCard::Link& link, QPointer<M> m)
{
    link.enabled = [m] { return m && m->enabled(); };
    link.setEnabled = [m](bool on) {
        if (m)
            m->setEnabled(on);
    };
}

// Fills in working, problem, status, apply and observe for a manager that listens on a port. It
// overwrites whatever the link held there, so a link with its own version must assign it after
// this call.
template <typename M>
void showControlListener(LinkSettingsCard::Link& link, QPointer<M> m)
{
    link.working = [m] { return m && m->isListening(); };
    // A problem is recognised by the wording of the status message: one that contains "in use" or
    // "failed" is returned whole, any other gives an empty text. The match is case-sensitive, so
    // rewording a manager's messages can change what counts as a problem.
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

}  // namespace

LinkSettingsCard::Link showControlPixera(PixeraManager* manager)
{
    // The closures copy this QPointer, not the raw pointer, and that is how they notice the
    // manager's destruction. A null manager is handled the same way.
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
    // Replaces the observer set by showControlListener(), which follows statusChanged alone. The
    // detail line below also depends on the API state, so this has to stay after that call.
    link.observe = showControlObserve(m, {&PixeraManager::statusChanged, &PixeraManager::apiChanged});
    // The live playhead of the selected timeline, read through Pixera's API.
    link.detail = [m] {
        // With following switched off the detail is empty.
        if (!m || !m->pollEnabled())
            return QString();
        if (!m->isApiConnected())
            return QStringLiteral("Timeline: API not connected (%1:%2)").arg(m->host()).arg(m->apiPort());
        // The timeline's own rate wins once it is above zero. Otherwise the assumed rate stands in
        // and is marked: a timeline "Intro" at 12.5 s, with no known rate, 25 assumed and not
        // playing, reads "Timeline: Intro · 12.50 s · 25 fps (assumed) · stopped".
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

// A plain listening link: all but the fields comes from the two shared helpers. The section label
// address is a text field like the host and is passed on as typed.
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

// The same build as the Disguise link, with only the two ports and the host to edit.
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

// Does not use showControlListener(): this manager reports isOnline() instead of isListening() and
// is restarted through stop() and start(). The link's problem function is left unset here.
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
        // Stopping comes first in every case, so new settings take effect on a fresh start, and a
        // link that was switched off ends up stopped.
        m->stop();
        if (m->enabled())
            m->start();
    };
    link.observe = showControlObserve(m, {&TheatreMixManager::statusChanged});
    return link;
}

}  // namespace corvallet
