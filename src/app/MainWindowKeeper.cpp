/*
 * Gives out one process-wide keeper, created on the first call.
 */
#include "app/MainWindowKeeper.h"

namespace corvallet {

MainWindowKeeper& MainWindowKeeper::shared()
{
    static MainWindowKeeper keeper;
    return keeper;
}

}  // namespace corvallet
