// The preferences window's two live streaming tabs over the application's
// RTMP and SRT managers (neither is in the views' environment).

#include "app/wiring/AppWiringStreamingPreferences.h"

#include "app/managers/AppManagers.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/streaming/RTMPStreamingPreferencesTab.h"
#include "ui/streaming/SRTStreamingPreferencesTab.h"

namespace corvallet {

void addStreamingPreferencesTabs(PreferencesWindow& window, AppManagers& managers)
{
    // Each built anew when its tab is shown (the navigation order is fixed).
    window.addTabFactory(RTMPStreamingPreferencesTab::tabTitle(), RTMPStreamingPreferencesTab::tabSymbol(),
                         [&managers](QWidget*) {
                             return new RTMPStreamingPreferencesTab(managers.rtmpStreaming(), managers.defaults(),
                                                                    managers.secrets());
                         });
    window.addTabFactory(SRTStreamingPreferencesTab::tabTitle(), SRTStreamingPreferencesTab::tabSymbol(),
                         [&managers](QWidget*) {
                             return new SRTStreamingPreferencesTab(managers.srtStreaming(), managers.defaults());
                         });
}

}  // namespace corvallet
