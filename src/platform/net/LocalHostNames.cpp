/*
 * Gathers the names and addresses this machine goes by and tests a request's Host field against
 * them. A refresh builds a whole new set on the given queue, then swaps it in on the main thread.
 * The test reduces the field with hostPart, which lower-cases it, so gathered names are
 * lower-cased too.
 */
#include "platform/net/LocalHostNames.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "platform/net/NetworkInterfaces.h"

#include <QSysInfo>

namespace corvallet {

namespace {
QSet<QString> loopbackNames()
{
    return {QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
}
}  // namespace

LocalHostNames::LocalHostNames() : m_names(loopbackNames()), m_alive(std::make_shared<bool>(true)) {}

LocalHostNames::~LocalHostNames()
{
    *m_alive = false;
}

void LocalHostNames::refresh(SerialQueue& queue, const QStringList& extraNames)
{
    std::weak_ptr<bool> alive = m_alive;
    queue.async([this, alive, extraNames] {
        QSet<QString> names = loopbackNames();
        const QString machine = QSysInfo::machineHostName().toLower();
        if (!machine.isEmpty()) {
            names.insert(machine);
            names.insert(machine + QStringLiteral(".local"));
        }
        for (const QString& name : extraNames)
            names.insert(name.trimmed().toLower());
        // When the interfaces can't be read, the new set still replaces the old, without their
        // addresses.
        if (const auto entries = interfaceAddresses())
            for (const InterfaceAddress& entry : *entries)
                if (!entry.address.isEmpty())
                    names.insert(entry.address.section(QLatin1Char('%'), 0, 0).toLower());
        // The object may be destroyed before this runs, so the flag is checked before `this` is
        // touched; an unchanged set calls no handler.
        runOnMain([this, alive, names] {
            if (const auto live = alive.lock(); live && *live && m_names != names) {
                m_names = names;
                if (m_changed)
                    m_changed();
            }
        });
    });
}

bool LocalHostNames::allows(const QSet<QString>& names, const QString& hostField)
{
    if (hostField.trimmed().isEmpty())
        return true;
    static const QSet<QString> loopback = loopbackNames();
    const QString host = hostPart(hostField);
    return loopback.contains(host) || names.contains(host);
}

QString LocalHostNames::hostPart(const QString& field)
{
    QString host = field.trimmed().toLower();
    // "[::1]:8080" has its bracket at 4, so mid(1, 3) gives "::1". Without brackets, only a single
    // colon marks a port: a bare "::1" stays whole.
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        host = close < 0 ? host.mid(1) : host.mid(1, close - 1);
    } else if (host.count(QLatin1Char(':')) == 1) {
        host.truncate(host.indexOf(QLatin1Char(':')));
    }
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

}  // namespace corvallet
