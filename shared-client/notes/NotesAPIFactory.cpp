/*
 * Picks the transport class from the kind of endpoint and moves the built client into shared
 * ownership.
 */
#include "NotesAPIFactory.h"

#include "CloudNotesClient.h"
#include "LANNotesClient.h"

namespace CorvalletKit {

std::shared_ptr<NotesAPI> makeNotesAPI(const ServerEndpoint& endpoint)
{
    if (endpoint.isCloud()) {
        if (auto client = CloudNotesClient::from(endpoint))
            return std::make_shared<CloudNotesClient>(std::move(*client));
        // A cloud endpoint that yields no client is not tried over the LAN.
        return nullptr;
    }
    if (auto client = LANNotesClient::from(endpoint))
        return std::make_shared<LANNotesClient>(std::move(*client));
    return nullptr;
}

}  // namespace CorvalletKit
