#pragma once

#include "model/CallScorecard.h"
#include "model/CallType.h"

#include <QColor>
#include <QFrame>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QVariantAnimation;

namespace corvallet {

// One department's card on the trainer screen: its name in the lane colour,
// the cue due next ("DONE" when none, "•••" with the hints hidden) with its
// timecode, the STBY and GO buttons over their keys, and the last four scored
// calls. A recorded press lights its button for 0.4 s; a refused go turns the
// card red, shakes it and shows "TOO EARLY" for 0.5 s. Keeps nothing of the
// run: the screen hands it what to show.
class CallLaneCard : public QFrame {
    Q_OBJECT
public:
    struct Content {
        // The next cue as "LX 12" (or "•••"); none: the lane is done.
        std::optional<QString> next;
        // The next cue's timecode line; empty shows none.
        QString timecode;
        bool callable = false;
        // The department's scored calls that have a go, oldest first.
        QList<ScoredCall> results;
    };

    // `index` is the card's place among the lanes (0 to 4): it picks the keys.
    CallLaneCard(CallType type, int index, QWidget* parent = nullptr);

    static QColor laneColour(CallType type);
    static QColor gradeColour(CallGrade grade);
    // A cue number as shown: its text when it has one, else "%g".
    static QString cueNumberShown(double number, const std::optional<QString>& text);
    // "%+.1fs" of milliseconds: 300 is +0.3s, -1500 is -1.5s.
    static QString offsetShown(int deltaMs);
    static QChar standbyKey(int index);
    static QChar goKey(int index);

    CallType type() const { return m_type; }
    QPushButton* standbyButton() const { return m_standby; }
    QPushButton* goButton() const { return m_go; }
    QString nextText() const;
    QString timecodeText() const;
    // One line per shown result: "LX 12 +0.3s".
    QStringList resultTexts() const;
    bool isRejecting() const { return m_rejecting; }
    bool isFlashing(bool standby) const { return standby ? m_flashStandby : m_flashGo; }
    int shakeCount() const { return m_shakes; }
    // The content's sideways offset of the refusal's shake now (0 at rest).
    double shakeOffset() const { return m_shakeOffset; }
    bool isShaking() const;

    void setContent(const Content& content);
    void flash(bool standby);
    void reject();

signals:
    void standbyPressed();
    void goPressed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void placeBadge();
    void applyShake(double progress);

    CallType m_type;
    QColor m_colour;
    QLabel* m_title = nullptr;
    QLabel* m_next = nullptr;
    QLabel* m_timecode = nullptr;
    QVBoxLayout* m_results = nullptr;
    QList<QWidget*> m_resultRows;
    QStringList m_resultTexts;
    QPushButton* m_standby = nullptr;
    QPushButton* m_go = nullptr;
    QLabel* m_badge = nullptr;
    QVariantAnimation* m_shake = nullptr;
    bool m_rejecting = false;
    bool m_flashStandby = false;
    bool m_flashGo = false;
    int m_shakes = 0;
    double m_shakeOffset = 0;
    int m_flashGeneration = 0;
    int m_rejectGeneration = 0;
};

}  // namespace corvallet
