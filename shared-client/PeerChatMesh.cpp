/*
 * Each hook is a function-local static returned by reference, so callers set and call one shared
 * function, empty until assigned.
 */
#include "PeerChatMesh.h"

namespace CorvalletKit {

std::function<void(const QVariantMap&)>& PeerNoteRelay::send()
{
    static std::function<void(const QVariantMap&)> hook;
    return hook;
}

std::function<void(const QVariantMap&, const QString&)>& PeerNoteRelay::onNote()
{
    static std::function<void(const QVariantMap&, const QString&)> hook;
    return hook;
}

}  // namespace CorvalletKit
