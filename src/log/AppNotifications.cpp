#include "log/AppNotifications.h"

namespace corvallet {

AppNotifications& AppNotifications::shared()
{
    static AppNotifications* hub = new AppNotifications();  // lives for the process
    return *hub;
}

}  // namespace corvallet
