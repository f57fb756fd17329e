/*
 * Keeps one process-wide atomic word with a bit per busy reason, so callers can set, clear and
 * read it without a lock.
 */
#include "platform/diagnostics/TracerGate.h"

#include <atomic>

namespace corvallet {

namespace {
std::atomic<unsigned> g_busy{0};
}

void TracerGate::setBusy(Reason reason, bool busy)
{
    const auto bit = static_cast<unsigned>(reason);
    // Bits are not counted: one clear undoes repeated sets. With take (1) and ndiOutput (8) held,
    // clearing take turns 9 into 8.
    if (busy)
        g_busy.fetch_or(bit);
    else
        g_busy.fetch_and(~bit);
}

bool TracerGate::isOpen()
{
    return g_busy.load() == 0;
}

QString TracerGate::closedReason()
{
    const unsigned busy = g_busy.load();
    if (busy & static_cast<unsigned>(Reason::take))
        return QStringLiteral("a take was recording or being finished");
    if (busy & (static_cast<unsigned>(Reason::stream) | static_cast<unsigned>(Reason::srtStream)))
        return QStringLiteral("a stream was running");
    if (busy & static_cast<unsigned>(Reason::ndiOutput))
        return QStringLiteral("the NDI output was sending");
    return {};
}

}  // namespace corvallet
