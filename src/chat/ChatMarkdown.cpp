#include "chat/ChatMarkdown.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

namespace corvallet::ChatMarkdown {

namespace {

// Backslash escapes of the marker characters become numeric references, so
// no later rule sees them as markers.
QString escapedMarkers(QString text)
{
    static const QRegularExpression escape(QStringLiteral(R"(\\([\\`*_~\[\]()!#>|-]))"));
    QString out;
    qsizetype at = 0;
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += text.mid(at, match.capturedStart() - at).toHtmlEscaped();
        out += QStringLiteral("&#%1;").arg(match.captured(1).at(0).unicode());
        at = match.capturedEnd();
    }
    out += text.mid(at).toHtmlEscaped();
    return out;
}

// One line's escaped text, cut into pieces: plain text, a link (or what
// looked like one but may not be opened) taken whole, and emphasis markers.
// Links are found first, so no marker inside a link's target or around it is
// read as emphasis. Every step moves forward: the work grows with the
// line's length, whatever it holds.
struct Piece {
    enum class Kind { text, atom, marker };
    Kind kind = Kind::text;
    QString text;       // as it is written out
    int marker = -1;    // for a marker: its kind (index into kMarkers)
    bool canOpen = false;
    bool canClose = false;
};

struct Marker {
    const char* text;
    const char* open;
    const char* close;
    bool single;  // a single * or _: not inside a word
};
constexpr Marker kMarkers[] = {
    {"**", "<b>", "</b>", false}, {"__", "<b>", "</b>", false}, {"~~", "<s>", "</s>", false},
    {"*", "<i>", "</i>", true},   {"_", "<i>", "</i>", true},
};

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

QString emphasis(const QString& text, const std::vector<int>& atomAt, const QStringList& atoms);

// The links of `escaped`: [label](target) with the label up to the first
// "]" and the target without spaces or parentheses. A target that may not
// be opened leaves the text as it was, still taken whole.
QString spans(const QString& escaped)
{
    const qsizetype n = escaped.size();
    // The next "]" at or after each position, and for each "]" where its
    // "(target)" ends (-1: none), worked out once.
    std::vector<qsizetype> nextClose(std::size_t(n) + 1, -1);
    for (qsizetype i = n - 1; i >= 0; --i)
        nextClose[std::size_t(i)] = escaped.at(i) == QLatin1Char(']') ? i : nextClose[std::size_t(i) + 1];
    std::vector<qsizetype> targetEnd(std::size_t(n), -2);
    auto targetAfter = [&](qsizetype close) {
        qsizetype& known = targetEnd[std::size_t(close)];
        if (known != -2)
            return known;
        known = -1;
        if (close + 1 >= n || escaped.at(close + 1) != QLatin1Char('('))
            return known;
        qsizetype j = close + 2;
        while (j < n && escaped.at(j) != QLatin1Char(')') && escaped.at(j) != QLatin1Char('(') && !escaped.at(j).isSpace())
            ++j;
        if (j < n && j > close + 2 && escaped.at(j) == QLatin1Char(')'))
            known = j;
        return known;
    };

    QString flat;
    std::vector<int> atomAt;
    QStringList atoms;
    for (qsizetype i = 0; i < n;) {
        const QChar c = escaped.at(i);
        if (c == QLatin1Char('[')) {
            const qsizetype close = nextClose[std::size_t(i) + 1];
            const qsizetype end = close > i + 1 ? targetAfter(close) : -1;
            if (end > 0) {
                const QString label = escaped.mid(i + 1, close - i - 1);
                // The target was escaped with the rest; read it back to check it.
                QString target = escaped.mid(close + 2, end - close - 2);
                target.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
                const QUrl url(target, QUrl::StrictMode);
                QString html;
                if (isOpenableLink(url))
                    html = QStringLiteral("<a href=\"%1\">%2</a>")
                               .arg(QString::fromUtf8(url.toEncoded()).toHtmlEscaped(),
                                    emphasis(label, std::vector<int>(std::size_t(label.size()), -1), {}));
                else
                    html = escaped.mid(i, end + 1 - i);
                atomAt.push_back(int(atoms.size()));
                atoms.append(html);
                flat.append(QChar(0xFFFC));
                i = end + 1;
                continue;
            }
        }
        atomAt.push_back(-1);
        flat.append(c);
        ++i;
    }
    return emphasis(flat, atomAt, atoms);
}

// Bold, struck and italic spans over text whose links are already taken out
// (`atomAt` names the atom at each position, -1 for a character). A marker
// opens when text follows it and closes when text precedes it (a single
// marker also not within a word); a closer ends the latest opener of its
// kind, and openers left between them stay text, so spans always nest.
QString emphasis(const QString& text, const std::vector<int>& atomAt, const QStringList& atoms)
{
    const qsizetype n = text.size();
    auto charAt = [&](qsizetype i) -> std::optional<QChar> {
        if (i < 0 || i >= n)
            return std::nullopt;
        return text.at(i);
    };
    std::vector<Piece> pieces;
    auto appendText = [&pieces](const QString& part, Piece::Kind kind = Piece::Kind::text) {
        if (kind == Piece::Kind::text && !pieces.empty() && pieces.back().kind == Piece::Kind::text) {
            pieces.back().text += part;
            return;
        }
        Piece piece;
        piece.kind = kind;
        piece.text = part;
        pieces.push_back(std::move(piece));
    };
    for (qsizetype i = 0; i < n;) {
        if (atomAt[std::size_t(i)] >= 0) {
            appendText(atoms.at(atomAt[std::size_t(i)]), Piece::Kind::atom);
            ++i;
            continue;
        }
        int kind = -1;
        for (int k = 0; k < int(std::size(kMarkers)) && kind < 0; ++k) {
            const QLatin1StringView marker(kMarkers[k].text);
            if (i + marker.size() <= n && QStringView(text).mid(i, marker.size()) == marker) {
                bool plain = true;
                for (qsizetype j = i; j < i + marker.size(); ++j)
                    plain = plain && atomAt[std::size_t(j)] < 0;
                if (plain)
                    kind = k;
            }
        }
        if (kind < 0) {
            appendText(text.mid(i, 1));
            ++i;
            continue;
        }
        const Marker& marker = kMarkers[kind];
        const qsizetype length = qsizetype(std::strlen(marker.text));
        const std::optional<QChar> before = charAt(i - 1);
        const std::optional<QChar> after = charAt(i + length);
        Piece piece;
        piece.kind = Piece::Kind::marker;
        piece.text = QString::fromLatin1(marker.text);
        piece.marker = kind;
        piece.canOpen = after && !after->isSpace();
        piece.canClose = before && !before->isSpace();
        if (marker.single) {
            const QChar self = QLatin1Char(marker.text[0]);
            piece.canOpen = piece.canOpen && *after != self && !(before && (isWordChar(*before) || *before == self));
            piece.canClose = piece.canClose && *before != self && !(after && (isWordChar(*after) || *after == self));
        }
        pieces.push_back(std::move(piece));
        i += length;
    }

    // Openers waiting for their closer, in order, and per kind.
    std::vector<std::size_t> open;
    std::vector<std::vector<std::size_t>> openOfKind(std::size(kMarkers));
    // Markers of one tag share a kind for closing: ** opened, ** closes.
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        Piece& piece = pieces[p];
        if (piece.kind != Piece::Kind::marker)
            continue;
        std::vector<std::size_t>& same = openOfKind[std::size_t(piece.marker)];
        if (piece.canClose && !same.empty() && same.back() + 1 < p) {
            const std::size_t opener = same.back();
            // Openers after this one's opener are left as text.
            while (open.back() != opener) {
                openOfKind[std::size_t(pieces[open.back()].marker)].pop_back();
                open.pop_back();
            }
            open.pop_back();
            same.pop_back();
            pieces[opener].text = QString::fromLatin1(kMarkers[piece.marker].open);
            piece.text = QString::fromLatin1(kMarkers[piece.marker].close);
            continue;
        }
        if (piece.canOpen) {
            open.push_back(p);
            same.push_back(p);
        }
    }
    QString html;
    html.reserve(n + qsizetype(pieces.size()));
    for (const Piece& piece : pieces)
        html += piece.text;
    return html;
}

}  // namespace

bool isOpenableLink(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("mailto"))
        return !url.path().isEmpty();
    return (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) && !url.host().isEmpty();
}

QString inlineHtml(const QString& body)
{
    QStringList lines;
    static const QRegularExpression code(QStringLiteral("`([^`\\n]+)`"));
    for (const QString& line : body.split(QLatin1Char('\n'))) {
        QString html;
        qsizetype at = 0;
        for (auto it = code.globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            html += spans(escapedMarkers(line.mid(at, match.capturedStart() - at)));
            html += QStringLiteral("<code>") + match.captured(1).toHtmlEscaped() + QStringLiteral("</code>");
            at = match.capturedEnd();
        }
        html += spans(escapedMarkers(line.mid(at)));
        // Leading spaces are kept as they were typed.
        qsizetype lead = 0;
        while (lead < html.size() && html.at(lead) == QLatin1Char(' '))
            ++lead;
        html.replace(0, lead, QString(lead, QChar(0x00A0)));
        lines.append(html);
    }
    return lines.join(QStringLiteral("<br>"));
}

}  // namespace corvallet::ChatMarkdown
