// The preferences window's "Live Notes" tab over the application's notes
// server and project manager (neither is in the views' environment), with
// the crew connection guide opened for the server's port, PIN and address.

#include "app/wiring/AppWiringLiveNotesPreferences.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "ui/stagedisplay/ConnectionGuideSheet.h"
#include "ui/stagedisplay/QRCodeView.h"
#include "ui/preferences/LiveNotesPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QPointer>

namespace corvallet {

void addLiveNotesPreferencesTab(PreferencesWindow& window, AppManagers& managers,
                                std::function<void(quint16, const QString&, const QString&)> openConnectionGuide)
{
    LiveNotesLocalSubTab::Services services;
    services.openConnectionGuide = std::move(openConnectionGuide);
    if (!services.openConnectionGuide) {
        // The crew handout as a sheet over the preferences window.
        QPointer<PreferencesWindow> host(&window);
        AppState* state = &managers.appState();
        services.openConnectionGuide = [host, state](quint16 port, const QString& pin, const QString& address) {
            if (!host)
                return;
            auto* sheet = new ConnectionGuideSheet(state->showName(), port, pin, address,
                                                   ConnectionGuideSheet::systemSources(), host);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
        };
    }
    // The access address rows' QR codes.
    services.qrCode = [](const QString& url, QWidget* parent) -> QWidget* {
        auto* code = new QRCodeView(160, parent);
        code->setContent(url);
        return code;
    };
    window.addTabFactory(LiveNotesPreferencesTab::tabTitle(), LiveNotesPreferencesTab::tabSymbol(),
                         [&managers, services](QWidget*) {
                             return new LiveNotesPreferencesTab(&managers.projectManager(), managers.notesServer(),
                                                                services);
                         });
}

}  // namespace corvallet
