#include "NotesAPI.h"

#include "CloudNotesClient.h"
#include "LANNotesClient.h"

namespace CorvalletKit {

QCoro::Task<corvallet::Expected<void>> NotesAPI::cancelDraft(QString) const
{
    co_return corvallet::Expected<void>();
}

QCoro::Task<corvallet::Expected<void>> NotesAPI::leave() const
{
    co_return corvallet::Expected<void>();
}

std::shared_ptr<NotesAPI> makeNotesAPI(const ServerEndpoint& endpoint)
{
    if (endpoint.isCloud()) {
        if (auto client = CloudNotesClient::from(endpoint))
            return std::make_shared<CloudNotesClient>(std::move(*client));
        return nullptr;
    }
    if (auto client = LANNotesClient::from(endpoint))
        return std::make_shared<LANNotesClient>(std::move(*client));
    return nullptr;
}

}  // namespace CorvalletKit
