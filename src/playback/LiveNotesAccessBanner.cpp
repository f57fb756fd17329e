/*
 * Decides whether the locked-notes banner applies to the open take, what it says and which single
 * button it offers. The wording and the button are worked out afresh from the caller's inputs on
 * each call, and only the dismissal, the running request and its answer are kept between calls. A
 * kept answer overrides both the message and the action until another recording is opened.
 */
#include "playback/LiveNotesAccessBanner.h"

namespace corvallet {

bool LiveNotesAccessBanner::shows(const Inputs& in, bool dismissed)
{
    // An empty code is refused here, since it would otherwise match a take whose show code is also
    // empty.
    if (!in.denial || dismissed || in.denial->code.isEmpty() || !in.hasMetadata || !in.showCode)
        return false;
    return *in.showCode == in.denial->code;
}

QString LiveNotesAccessBanner::message(const Inputs& in) const
{
    // Once answered, the service's text stands alone and action() returns none, so the request
    // can't be repeated for this recording.
    if (m_answer)
        return *m_answer;
    const int n = in.denial ? in.denial->noteCount : 0;
    const QString count = QString::number(n) + QStringLiteral(" cloud note") + (n == 1 ? QString() : QStringLiteral("s"));
    const QString quoted = QStringLiteral("\u201C") + in.showName + QStringLiteral("\u201D");
    if (in.signedIn) {
        if (n < 1 && in.showName.isEmpty())
            return QStringLiteral("This recording links to a cloud show you don't have access to.");
        if (n < 1)
            return quoted + QStringLiteral(" has live cloud notes you don't have access to. The notes saved in this file "
                                           "still show.");
        return quoted + QStringLiteral(" has ") + count
             + QStringLiteral(" you don't have access to yet, request access to view them. The notes saved in this "
                              "file still show.");
    }
    if (n < 1 && in.showName.isEmpty())
        return QStringLiteral("Sign in to see this show's cloud notes.");
    if (n < 1)
        return QStringLiteral("Sign in to see ") + quoted + QStringLiteral("'s cloud notes.");
    return QStringLiteral("This recording has ") + count + QStringLiteral(", sign in to view them.");
}

LiveNotesAccessBanner::Action LiveNotesAccessBanner::action(const Inputs& in) const
{
    if (m_answer)
        return Action::none;
    // 401 means the credentials were not accepted, so sign-in is offered even when signedIn is
    // true. A signed-in user refused with 403 gets the access request instead.
    const bool unauthorised = in.denial && in.denial->status == 401;
    return in.signedIn && !unauthorised ? Action::requestAccess : Action::signIn;
}

QString LiveNotesAccessBanner::actionTitle(const Inputs& in) const
{
    switch (action(in)) {
    case Action::none: return {};
    case Action::signIn: return QStringLiteral("Sign in");
    case Action::requestAccess:
        return m_requesting ? QStringLiteral("Requesting\u2026") : QStringLiteral("Request access");
    }
    return {};
}

void LiveNotesAccessBanner::requestAnswered(const QString& text)
{
    m_answer = text;
    m_requesting = false;
}

// m_requesting is left as it is, so the button stays disabled until requestAnswered() clears it.
void LiveNotesAccessBanner::recordingSwitched()
{
    m_dismissed = false;
    m_answer.reset();
}

}  // namespace corvallet
