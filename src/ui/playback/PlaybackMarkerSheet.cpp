/*
 * Sets up a note capture sheet as the editor for a playback marker or cuepoint. The constructor
 * reads the screen's marker state once for the titles, the locked time and the choice of fields,
 * while the text, category and cuepoint values stay live through bindings that read from and write
 * to the screen. A commit goes to the screen and sets a flag, and the capture sheet's dismiss
 * signal then turns that flag into the dialog's result. Escape takes the same path by way of the
 * capture sheet's cancel.
 */
#include "ui/playback/PlaybackMarkerSheet.h"

#include "playback/PlayerManager.h"
#include "ui/notes/NoteCaptureSheet.h"
#include "ui/playback/PlaybackView.h"

#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

// The time is turned into a whole frame count first and the fields are split from that, so seconds
// and frames can't disagree. For example, 3725.5 s at 29.97 fps uses rate 30, giving 111765
// frames, 3725 whole seconds and 15 left over: "01:02:05:15".
QString PlaybackMarkerSheet::markerTimeText(double seconds, double fps)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QString::fromLatin1(PlayerManager::kNoTimecode);
    // The rate is a divisor below, so it is held at 1 or more; an fps of 0.4 rounds to 0 and
    // becomes 1. An infinite or NaN fps falls back to 25.
    const long long rate = std::isfinite(fps) ? std::max(1LL, std::llround(fps)) : 25;
    // The cast truncates, so a time partway through a frame shows that frame and not the next.
    const long long frames = std::max(0LL, static_cast<long long>(seconds * double(rate)));
    const long long whole = frames / rate;
    const auto two = [](long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1:%2:%3:%4").arg(two(whole / 3600), two((whole / 60) % 60), two(whole % 60), two(frames % rate));
}

PlaybackMarkerSheet::PlaybackMarkerSheet(PlaybackView& view, UserDefaults& defaults, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("playbackMarkerSheet"));
    const bool cuepoint = view.markerKind() == MarkerKind::cuepoint;
    const bool editing = view.editingMarkerID().has_value();
    const QString noun = cuepoint ? QStringLiteral("Cuepoint") : QStringLiteral("Marker");
    // The closures below can outlive the screen, so they hold a guarded pointer; once the screen
    // is gone, reads give defaults and writes do nothing.
    QPointer<PlaybackView> screen(&view);
    // Shared by the bindings: it ties the change callback to the screen's stateChanged for as long
    // as the context object lives, or returns an empty connection when the screen is gone.
    const auto observe = [screen](const QObject* context, std::function<void()> onChange) {
        return screen ? QObject::connect(screen.data(), &PlaybackView::stateChanged, context, std::move(onChange))
                      : QMetaObject::Connection();
    };

    NoteCaptureSheet::Inputs inputs;
    inputs.noteText = Binding<QString>([screen] { return screen ? screen->markerText() : QString(); },
                                       [screen](const QString& text) {
                                           if (screen)
                                               screen->setMarkerText(text);
                                       },
                                       observe);
    inputs.category = Binding<NoteCategory>([screen] { return screen ? screen->markerCategory() : NoteCategory::general; },
                                            [screen](const NoteCategory& category) {
                                                if (screen)
                                                    screen->setMarkerCategory(category);
                                            },
                                            observe);
    const double fps = view.links().player ? view.links().player->fps() : 25;
    inputs.lockedTime = markerTimeText(view.markerTime(), fps);
    inputs.lockedTimestamp = view.markerTime();
    inputs.titleText = editing ? QStringLiteral("Edit ") + noun : QStringLiteral("Add ") + noun;
    inputs.iconName = cuepoint ? QStringLiteral("megaphone.fill") : QStringLiteral("bookmark.fill");
    inputs.actionLabel = editing ? QStringLiteral("Save") : QStringLiteral("Add ") + noun;
    // True only for a new cuepoint; markers, and edits of either kind, leave it false.
    inputs.allowEmpty = cuepoint && !editing;
    // For a plain marker these three bindings are never assigned and keep the defaults of Inputs.
    if (cuepoint) {
        inputs.fadeSeconds = Binding<std::optional<double>>(
            [screen] { return screen ? screen->markerFade() : std::nullopt; },
            [screen](const std::optional<double>& v) {
                if (screen)
                    screen->setMarkerFade(v);
            },
            observe);
        inputs.callerLead = Binding<std::optional<double>>(
            [screen] { return screen ? screen->markerLead() : std::nullopt; },
            [screen](const std::optional<double>& v) {
                if (screen)
                    screen->setMarkerLead(v);
            },
            observe);
        inputs.pronunciation = Binding<QString>([screen] { return screen ? screen->markerPron() : QString(); },
                                                [screen](const QString& v) {
                                                    if (screen)
                                                        screen->setMarkerPron(v);
                                                },
                                                observe);
    }
    inputs.showsDepartments = !cuepoint;
    // The flag is raised even if the screen has gone, so the dialog still ends as accepted. The
    // shapes argument is ignored because only text and category are passed on.
    inputs.onCommit = [this, screen](const QString& text, NoteCategory category, const std::optional<QList<AnnotationShape>>&) {
        m_committed = true;
        if (screen)
            screen->commitMarker(text, category);
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_capture = new NoteCaptureSheet(std::move(inputs), defaults, this);
    // Reads and clears the flag in one step, so a commit counts for one dismissal only and
    // reopening the same dialog starts from false.
    connect(m_capture, &NoteCaptureSheet::dismissRequested, this,
            [this] { done(std::exchange(m_committed, false) ? QDialog::Accepted : QDialog::Rejected); });
    column->addWidget(m_capture);
}

void PlaybackMarkerSheet::reject()
{
    // Escape cancels as the sheet's own Cancel does.
    if (m_capture) {
        // QDialog also calls reject() when its window is closed, so that route cancels too. The
        // dialog isn't closed here: that happens in the dismissRequested handler, whose done()
        // doesn't come back through reject().
        m_capture->cancel();
        return;
    }
    QDialog::reject();
}

}  // namespace corvallet
