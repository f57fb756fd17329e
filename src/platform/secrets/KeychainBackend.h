#pragma once

#include "platform/secrets/SecretStore.h"

#include <memory>

namespace corvallet {

// The desktop's secret service (through QtKeychain), or none when this build
// has no QtKeychain. Each call waits at most a few seconds for the service;
// no answer reads as absent.
std::unique_ptr<SecretStore::Backend> makeKeychainBackend();

}  // namespace corvallet
