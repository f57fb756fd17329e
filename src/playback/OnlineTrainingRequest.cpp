/*
 * Runs one request to enable online training and reports its progress and result through the toast
 * signal. A loaded recording is required; the timing and token are read once and passed to the
 * mint hook, whose answer comes back later as a single line of text.
 */
#include "playback/OnlineTrainingRequest.h"

#include <QPointer>

namespace corvallet {

OnlineTrainingRequest::OnlineTrainingRequest(Hooks hooks, QObject* parent) : QObject(parent), m_hooks(std::move(hooks))
{
}

void OnlineTrainingRequest::enableOnlineTraining()
{
    // A hook left unset counts as having nothing to give, so a missing loadedURL ends in the "Open
    // a recording first." toast.
    const std::optional<QUrl> loaded = m_hooks.loadedURL ? m_hooks.loadedURL() : std::nullopt;
    if (!loaded) {
        emit toast(QStringLiteral("Open a recording first."));
        return;
    }
    emit toast(QStringLiteral("Enabling online training\u2026"));
    const Timing timing = m_hooks.timing ? m_hooks.timing() : Timing{};
    const std::optional<QString> token = m_hooks.accessToken ? m_hooks.accessToken() : std::nullopt;
    if (!m_hooks.mint) {
        emit toast(outcomeText({Outcome::failed, QStringLiteral("Online training isn't available on this computer.")}));
        return;
    }
    // The answer may arrive after this object is destroyed; QPointer is null by then and the
    // answer is dropped.
    QPointer<OnlineTrainingRequest> self(this);
    m_hooks.mint(*loaded, token, timing, [self](Result result) {
        if (self)
            emit self->toast(outcomeText(result));
    });
}

QString OnlineTrainingRequest::outcomeText(const Result& result)
{
    switch (result.outcome) {
    case Outcome::enabled: return QStringLiteral("Online training enabled for this recording.");
    case Outcome::alreadyEnabled: return QStringLiteral("Online training is already enabled for this recording.");
    case Outcome::noCues: return QStringLiteral("This recording has no cues to train against.");
    case Outcome::notSignedIn:
        return QStringLiteral("Sign in to your Corvallet account (Settings \u2192 Account) to enable online training.");
    case Outcome::failed: return result.message;
    }
    return result.message;
}

}  // namespace corvallet
