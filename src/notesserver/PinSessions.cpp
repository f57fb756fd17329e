/*
 * Makes and checks session tokens with no table of sessions: the bytes of a token are a nonce
 * followed by its HMAC-SHA256 under m_key, so a check recomputes the MAC from the nonce the token
 * itself brings. heldBy takes the token out of a Cookie header and leaves the verdict to holds.
 * m_key is the one piece of state that decides validity, so replacing it ends the sessions.
 */
#include "notesserver/PinSessions.h"

#include "notesserver/NotesPinGuard.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace corvallet {

namespace {
constexpr qsizetype kNonceBytes = 16;
constexpr auto kTokenEncoding = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray randomBytes(qsizetype count)
{
    QByteArray bytes(count, '\0');
    // Filled in whole 32-bit words, so count has to be a multiple of 4: 18 would leave the last
    // two bytes zero. The callers ask for 16 and 32.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / qsizetype(sizeof(quint32)));
    return bytes;
}
}  // namespace

PinSessions::PinSessions(QByteArray cookieName) : m_cookieName(std::move(cookieName)), m_key(randomBytes(32)) {}

QString PinSessions::issue() const
{
    const QByteArray nonce = randomBytes(kNonceBytes);
    const QByteArray mac = QMessageAuthenticationCode::hash(nonce, m_key, QCryptographicHash::Sha256);
    return QString::fromLatin1((nonce + mac).toBase64(kTokenEncoding));
}

bool PinSessions::holds(const QString& token) const
{
    // A real token is 48 bytes, which makes 64 characters, so the bound passes it and keeps an
    // oversized cookie from being decoded.
    if (token.isEmpty() || token.size() > 128)
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(token.toLatin1(), kTokenEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // Exactly 16 + 32 bytes, so left() and mid() below split it into a full nonce and a full MAC.
    if (!decoded || decoded.decoded.size() != kNonceBytes + 32)
        return false;
    const QByteArray nonce = decoded.decoded.left(kNonceBytes);
    const QByteArray mac = QMessageAuthenticationCode::hash(nonce, m_key, QCryptographicHash::Sha256);
    // A comparison whose time does not say how much of a forged MAC was right.
    return NotesPinGuard::sameText(QString::fromLatin1(mac.toBase64()),
                                   QString::fromLatin1(decoded.decoded.mid(kNonceBytes).toBase64()));
}

bool PinSessions::heldBy(const QString& cookieHeader) const
{
    for (const QString& piece : cookieHeader.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        // Split at the first "=". A cookie of the right name with a stale token does not end the
        // search: a later one of that name may still hold.
        if (eq >= 0 && piece.left(eq).trimmed() == QLatin1String(m_cookieName) && holds(piece.mid(eq + 1).trimmed()))
            return true;
    }
    return false;
}

void PinSessions::endAll()
{
    m_key = randomBytes(32);
}

QByteArray PinSessions::setCookie(const QString& token) const
{
    return m_cookieName + '=' + token.toLatin1() + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace corvallet
