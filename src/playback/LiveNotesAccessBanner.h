#pragma once

#include <QString>

#include <optional>

namespace corvallet {

// The cloud's refusal of a show's live notes, as the cloud notes client
// reports it for the recording just opened.
struct CloudAccessDenial {
    QString code;       // the show code refused
    int status = 0;     // the HTTP status of the refusal
    int noteCount = 0;  // the cloud notes the show holds for this recording
    bool operator==(const CloudAccessDenial&) const = default;
};

// The "Live notes locked" banner of the playback screen: shown when the cloud
// refuses the live notes of the show the open recording belongs to, with the
// one action that helps (sign in, or ask the owner for access). Its state:
// hidden, shown, requesting, answered, dismissed. Main thread.
class LiveNotesAccessBanner {
public:
    enum class Action { none, signIn, requestAccess };

    struct Inputs {
        std::optional<CloudAccessDenial> denial;
        // The open take's metadata: present, and its show code and name.
        bool hasMetadata = false;
        std::optional<QString> showCode;
        QString showName;
        bool signedIn = false;
    };

    static bool shows(const Inputs& in, bool dismissed);
    QString message(const Inputs& in) const;
    Action action(const Inputs& in) const;
    // "Requesting…" while a request runs, else the action's title.
    QString actionTitle(const Inputs& in) const;
    bool actionEnabled() const { return !m_requesting; }

    bool dismissed() const { return m_dismissed; }
    void dismiss() { m_dismissed = true; }
    bool requesting() const { return m_requesting; }
    std::optional<QString> answer() const { return m_answer; }
    // The request went out; its answer replaces the explanation.
    void requestStarted() { m_requesting = true; }
    void requestAnswered(const QString& text);
    // Another recording opened: judged afresh (a running request still lands).
    void recordingSwitched();

    static QString title() { return QStringLiteral("Live notes locked"); }

private:
    bool m_dismissed = false;
    bool m_requesting = false;
    std::optional<QString> m_answer;
};

}  // namespace corvallet
