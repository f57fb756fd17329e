#pragma once

#include <QStringList>

namespace corvallet {

class CompanionManager;
class DisguiseManager;
class MilluminManager;
class PixeraManager;

// The media-server links' part of the listener restart that follows the
// launch: each link that is switched on and whose listener is not working
// (a port still held by the previous run, an interface not yet up) is
// stopped and started again; a link that listens keeps its socket, since
// closing it loses whatever arrives in between and clears its running cues.
// A link that is switched off is not touched. Main thread.
class LinkListenerRestart {
public:
    struct Links {
        MilluminManager* millumin = nullptr;
        DisguiseManager* disguise = nullptr;
        PixeraManager* pixera = nullptr;
        CompanionManager* companion = nullptr;
    };

    // The names of the links restarted, in order.
    static QStringList restartIdle(const Links& links);
};

}  // namespace corvallet
