/*
 * Stands in for real alerts by recording each one and taking its answer from a first-in, first-out
 * queue. Modal and sheet alerts share that queue and the record.
 */
#include "ScriptedAlertPresenter.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace corvallet {

void ScriptedAlertPresenter::answerNext(int buttonIndex, const QString& text)
{
    AlertDialog::Result r;
    r.response = AlertDialog::firstButton + buttonIndex;
    r.text = text;
    m_answers.push_back(r);
}

void ScriptedAlertPresenter::answerNextWith(const AlertDialog::Result& result)
{
    m_answers.push_back(result);
}

// The default button stays as it was set.
void ScriptedAlertPresenter::clear()
{
    m_shown.clear();
    m_answers.clear();
}

AlertDialog::Result ScriptedAlertPresenter::nextAnswer(const AlertDialog::Spec& spec)
{
    if (!m_answers.empty()) {
        AlertDialog::Result r = m_answers.front();
        m_answers.pop_front();
        return r;
    }
    // With nothing queued, the text is what the alert's field started with.
    AlertDialog::Result r;
    r.response = AlertDialog::firstButton + m_defaultButton;
    r.text = spec.textFieldText;
    return r;
}

AlertDialog::Result ScriptedAlertPresenter::runModal(const AlertDialog::Spec& spec, QWidget*)
{
    m_shown.append({spec, false});
    return nextAnswer(spec);
}

void ScriptedAlertPresenter::beginSheet(const AlertDialog::Spec& spec, QWidget*,
                                        std::function<void(const AlertDialog::Result&)> done)
{
    m_shown.append({spec, true});
    // Taken now, not on delivery, so answers follow the order in which alerts were opened.
    const AlertDialog::Result answer = nextAnswer(spec);
    // Queued on the application object, so the callback runs even if the window has gone by then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [done = std::move(done), answer] {
            if (done)
                done(answer);
        },
        Qt::QueuedConnection);
}

}  // namespace corvallet
