#include "app/wiring/AppWiringImportAudioMapSheet.h"

#include "app/managers/AppManagers.h"
#include "audio/ImportAudioMapFlow.h"
#include "ui/audio/ImportAudioMapSheet.h"
#include "ui/kit/Binding.h"
#include "ui/playback/PlaybackView.h"

#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <memory>

namespace corvallet {

namespace {

// The sheet shown over one screen, and the request it answers.
struct AppImportAudioMapShown {
    QPointer<ImportAudioMapSheet> sheet;
    QUuid requestID;
};

// Shows the sheet for the flow's request, replacing one shown for an earlier
// request; no request closes it.
void appImportAudioMapFollowRequest(PlaybackView& view, ImportAudioMapFlow& flow, AppImportAudioMapShown& shown)
{
    const std::optional<ImportAudioMapRequest>& request = flow.request();
    if (shown.sheet && (!request || request->id != shown.requestID)) {
        ImportAudioMapSheet* old = shown.sheet;
        shown.sheet.clear();
        old->hide();
        old->deleteLater();
    }
    if (!request || shown.sheet)
        return;
    ImportAudioMapFlow* owner = &flow;
    const auto routes = Binding<QList<AudioChannelRoute>>::property(
        owner, &ImportAudioMapFlow::routes, &ImportAudioMapFlow::setRoutes, &ImportAudioMapFlow::routesChanged);
    // The scan state is the flow's alone: the sheet only reads it.
    const auto scanObserver = [owner](const QObject* context, std::function<void()> onChange) {
        return QObject::connect(owner, &ImportAudioMapFlow::scanStateChanged, context,
                                [onChange = std::move(onChange)] { onChange(); });
    };
    const Binding<bool> scanning([owner] { return owner->scanning(); }, [](const bool&) {}, scanObserver);
    const Binding<std::optional<QString>> detected([owner] { return owner->detected(); },
                                                   [](const std::optional<QString>&) {}, scanObserver);
    const QPointer<ImportAudioMapFlow> weakFlow(owner);
    ImportAudioMapSheet::Callbacks callbacks;
    callbacks.onSave = [weakFlow](const QList<AudioChannelRoute>& used) {
        if (weakFlow)
            weakFlow->save(used);
    };
    callbacks.onCancel = [weakFlow] {
        if (weakFlow)
            weakFlow->cancel();
    };
    auto* sheet = new ImportAudioMapSheet(QFileInfo(request->url).fileName(), request->tracks, routes, scanning,
                                          detected, callbacks, &view);
    sheet->setObjectName(QStringLiteral("importAudioMapSheet"));
    sheet->setWindowFlag(Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    shown.sheet = sheet;
    shown.requestID = request->id;
    sheet->open();
}

}  // namespace

void watchAppImportAudioMapSheet(PlaybackView& view, AppManagers& managers)
{
    ImportAudioMapFlow& flow = managers.importAudioMap();
    // The screen's own sheet: it goes with the screen.
    auto shown = std::make_shared<AppImportAudioMapShown>();
    const QPointer<PlaybackView> screen(&view);
    const QPointer<ImportAudioMapFlow> weakFlow(&flow);
    QObject::connect(&flow, &ImportAudioMapFlow::requestChanged, &view, [screen, weakFlow, shown] {
        if (screen && weakFlow)
            appImportAudioMapFollowRequest(*screen, *weakFlow, *shown);
    });
    // A request the leaving screen still shows is cancelled, so no later
    // screen opens it unasked.
    QObject::connect(&view, &QObject::destroyed, &flow, [weakFlow, shown] {
        if (weakFlow && weakFlow->request() && weakFlow->request()->id == shown->requestID)
            weakFlow->cancel();
    });
    // A request made before the screen existed.
    appImportAudioMapFollowRequest(view, flow, *shown);
}

}  // namespace corvallet
