// The preferences window's two live streaming tabs over the application's
// RTMP and SRT managers (neither is in the views' environment).

#include "app/AppWiringStreamingPreferences.h"

#include "app/AppManagers.h"
#include "ui/preferences/NDISendPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/streaming/RTMPStreamingPreferencesTab.h"
#include "ui/streaming/SRTStreamingPreferencesTab.h"

namespace corvallet {

void addStreamingPreferencesTabs(PreferencesWindow& window, AppManagers& managers)
{
    const qsizetype ndi = window.tabTitles().indexOf(NDISendPreferencesTab::tabTitle());
    const int at = ndi < 0 ? int(window.tabTitles().size()) : int(ndi) + 1;
    window.insertTab(at, RTMPStreamingPreferencesTab::tabTitle(), RTMPStreamingPreferencesTab::tabSymbol(),
                     new RTMPStreamingPreferencesTab(managers.rtmpStreaming(), managers.defaults(), managers.secrets()));
    window.insertTab(at + 1, SRTStreamingPreferencesTab::tabTitle(), SRTStreamingPreferencesTab::tabSymbol(),
                     new SRTStreamingPreferencesTab(managers.srtStreaming(), managers.defaults()));
}

}  // namespace corvallet
