/*
 * Sets SIGPIPE to ignored, but only while it still has its default action, so a second call
 * changes nothing.
 */
#include "foundation/BrokenPipes.h"

#include <signal.h>

namespace corvallet {

void ignoreBrokenPipes()
{
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
        return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace corvallet
