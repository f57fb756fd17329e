#pragma once

#include "NotesAPI.h"

#include <memory>

namespace CorvalletKit {

// The cloud transport for a cloud endpoint, the LAN transport otherwise; none
// when the endpoint gives no usable address. Kept apart from NotesAPI so the
// interface does not depend on its own implementations.
std::shared_ptr<NotesAPI> makeNotesAPI(const ServerEndpoint& endpoint);

}  // namespace CorvalletKit
