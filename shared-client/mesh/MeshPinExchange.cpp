/*
 * Turns a PIN, a channel identifier and a session id into a key and two tags that agree when both
 * sides used the same inputs. The constructor does the first half: it settles sid and scalar,
 * derives a generator and builds the share to send, leaving ownMessage() empty if it could not.
 * takePeerMessage() does the second half, going from the peer's share to the shared secret, the
 * key and both tags, which ownTag() and peerTagMatches() then use. The static functions hold no
 * state; both sides must build the hashed strings byte for byte alike.
 */
#include "MeshPinExchange.h"

#include <sodium.h>

#include <algorithm>

namespace CorvalletKit {

namespace {

const QByteArray kDsi = QByteArrayLiteral("CPaceRistretto255");
const QByteArray kChannelLabel = QByteArrayLiteral("corvallet crew mesh 2");

const unsigned char* bytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

QByteArray sha512(const QByteArray& bytes)
{
    QByteArray out(crypto_hash_sha512_BYTES, Qt::Uninitialized);
    crypto_hash_sha512(reinterpret_cast<unsigned char*>(out.data()), bytesOf(bytes), quint64(bytes.size()));
    return out;
}

// sodium_init() returns 1 when the library was already initialised, so anything but a negative
// result counts as ready. The static keeps the first outcome for the whole process.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// One LEB128 length and the bytes it names, read from `bytes` at `at`.
std::optional<QByteArray> readPrefixed(const QByteArray& bytes, qsizetype& at)
{
    quint64 length = 0;
    int shift = 0;
    for (;;) {
        // A fifth byte is read at shift 28 and a sixth is refused, so a length has at most 35 bits
        // and the shift stays inside the 64-bit value.
        if (at >= bytes.size() || shift > 28)
            return std::nullopt;
        const auto byte = quint8(bytes[at++]);
        length |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            break;
        shift += 7;
    }
    // Compared with what is left before the cast to qsizetype, so a huge announced length is
    // refused instead of reaching mid().
    if (length > quint64(bytes.size() - at))
        return std::nullopt;
    QByteArray part = bytes.mid(at, qsizetype(length));
    at += qsizetype(length);
    return part;
}

}  // namespace

// Seven bits a byte, lowest first, with the top bit set while more follow: a size of 300 becomes
// 0xAC 0x02. The do loop runs at least once, so empty input still gives one zero byte and keeps
// its place in a concatenation.
QByteArray MeshPinExchange::prependLen(const QByteArray& bytes)
{
    QByteArray out;
    quint64 length = quint64(bytes.size());
    do {
        quint8 byte = length & 0x7f;
        length >>= 7;
        if (length)
            byte |= 0x80;
        out.append(char(byte));
    } while (length);
    return out + bytes;
}

QByteArray MeshPinExchange::prefixFreeCat(std::initializer_list<QByteArray> parts)
{
    QByteArray out;
    for (const QByteArray& part : parts)
        out += prependLen(part);
    return out;
}

QByteArray MeshPinExchange::generatorString(const QByteArray& dsi, const QByteArray& prs, const QByteArray& ci,
                                            const QByteArray& sid, int sInBytes)
{
    // Pads so that the prefixed dsi, the prefixed prs and the padding with its own length byte
    // fill sInBytes. With the 17-byte kDsi and a 6-byte PIN: 128 - 7 - 18 - 1 = 102 zeros, and 18
    // + 7 + 1 + 102 = 128, one SHA-512 block. A longer PIN can bring it down to 0, not below.
    const qsizetype zpad = std::max<qsizetype>(0, sInBytes - prependLen(prs).size() - prependLen(dsi).size() - 1);
    return prefixFreeCat({dsi, prs, QByteArray(zpad, '\0'), ci, sid});
}

QByteArray MeshPinExchange::calculateGenerator(const QByteArray& prs, const QByteArray& ci, const QByteArray& sid)
{
    if (!sodiumReady())
        return {};
    const QByteArray hash = sha512(generatorString(kDsi, prs, ci, sid));
    QByteArray g(crypto_core_ristretto255_BYTES, Qt::Uninitialized);
    crypto_core_ristretto255_from_hash(reinterpret_cast<unsigned char*>(g.data()), bytesOf(hash));
    return g;
}

std::optional<QByteArray> MeshPinExchange::scalarMultVfy(const QByteArray& scalar, const QByteArray& point)
{
    // libsodium reads fixed lengths through bare pointers, so both sizes are checked before the
    // point is looked at.
    if (!sodiumReady() || scalar.size() != crypto_scalarmult_ristretto255_SCALARBYTES
        || point.size() != crypto_scalarmult_ristretto255_BYTES
        || !crypto_core_ristretto255_is_valid_point(bytesOf(point)))
        return std::nullopt;
    QByteArray out(crypto_scalarmult_ristretto255_BYTES, Qt::Uninitialized);
    // Fails when the result is the identity.
    if (crypto_scalarmult_ristretto255(reinterpret_cast<unsigned char*>(out.data()), bytesOf(scalar), bytesOf(point)) != 0)
        return std::nullopt;
    return out;
}

QByteArray MeshPinExchange::intermediateKey(const QByteArray& sid, const QByteArray& k, const QByteArray& msgA,
                                            const QByteArray& msgB)
{
    // The two messages follow without a length of their own because each is already a
    // prefixFreeCat() of share and AD.
    return sha512(prefixFreeCat({kDsi + QByteArrayLiteral("_ISK"), sid, k}) + msgA + msgB);
}

QByteArray MeshPinExchange::confirmationTag(const QByteArray& sid, const QByteArray& isk, const QByteArray& message)
{
    const QByteArray macKey = sha512(QByteArrayLiteral("CPaceMac") + sid + isk);
    crypto_auth_hmacsha512_state state;
    crypto_auth_hmacsha512_init(&state, bytesOf(macKey), std::size_t(macKey.size()));
    crypto_auth_hmacsha512_update(&state, bytesOf(message), quint64(message.size()));
    QByteArray tag(crypto_auth_hmacsha512_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha512_final(&state, reinterpret_cast<unsigned char*>(tag.data()));
    sodium_memzero(&state, sizeof state);
    return tag;
}

QByteArray MeshPinExchange::channelIdentifier(const QByteArray& exporter, const QByteArray& initiatorCertificateDigest,
                                              const QByteArray& responderCertificateDigest)
{
    return prefixFreeCat({kChannelLabel, exporter, initiatorCertificateDigest, responderCertificateDigest});
}

bool MeshPinExchange::sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= unsigned(uchar(a[i]) ^ uchar(b[i]));
    return difference == 0;
}

std::optional<QByteArray> MeshPinExchange::shareOf(const QByteArray& message)
{
    qsizetype at = 0;
    const std::optional<QByteArray> share = readPrefixed(message, at);
    // The second read checks that an AD is there, even an empty one, and the position check
    // refuses bytes left over after it.
    if (!share || !readPrefixed(message, at) || at != message.size())
        return std::nullopt;
    return share;
}

MeshPinExchange::MeshPinExchange(Role role, const QString& pin, const QByteArray& ci, const QByteArray& sid,
                                 const QByteArray& scalar, const QByteArray& ad)
    : m_role(role), m_sid(sid)
{
    if (!sodiumReady())
        return;
    if (m_sid.isEmpty() && role == Role::initiator) {
        m_sid = QByteArray(sidBytes, Qt::Uninitialized);
        randombytes_buf(m_sid.data(), std::size_t(m_sid.size()));
    }
    // Returning early leaves m_ownMessage empty, which makes takePeerMessage() refuse the run.
    if (m_sid.size() != sidBytes && scalar.isEmpty())
        return;  // a peer's sid of another size is refused
    if (scalar.size() == crypto_core_ristretto255_SCALARBYTES) {
        m_scalar = scalar;
    } else {
        m_scalar = QByteArray(crypto_core_ristretto255_SCALARBYTES, Qt::Uninitialized);
        crypto_core_ristretto255_scalar_random(reinterpret_cast<unsigned char*>(m_scalar.data()));
    }
    const QByteArray g = calculateGenerator(pin.toUtf8(), ci, m_sid);
    QByteArray y(crypto_scalarmult_ristretto255_BYTES, Qt::Uninitialized);
    if (crypto_scalarmult_ristretto255(reinterpret_cast<unsigned char*>(y.data()), bytesOf(m_scalar), bytesOf(g)) != 0)
        return;
    m_ownMessage = prefixFreeCat({y, ad});
}

MeshPinExchange::~MeshPinExchange()
{
    if (!m_scalar.isEmpty())
        sodium_memzero(m_scalar.data(), std::size_t(m_scalar.size()));
    if (!m_isk.isEmpty())
        sodium_memzero(m_isk.data(), std::size_t(m_isk.size()));
}

bool MeshPinExchange::takePeerMessage(const QByteArray& message)
{
    // A run takes one valid peer message: once m_isk is set a second is refused, so one run cannot
    // be used to test several PIN guesses.
    if (m_ownMessage.isEmpty() || !m_isk.isEmpty())
        return false;
    const std::optional<QByteArray> share = shareOf(message);
    if (!share)
        return false;
    const std::optional<QByteArray> k = scalarMultVfy(m_scalar, *share);
    if (!k)
        return false;
    // Ordered by role, not by who is computing: both stations have to hash the initiator's message
    // first or their keys differ.
    const QByteArray& msgA = m_role == Role::initiator ? m_ownMessage : message;
    const QByteArray& msgB = m_role == Role::initiator ? message : m_ownMessage;
    m_isk = intermediateKey(m_sid, *k, msgA, msgB);
    m_ownTag = confirmationTag(m_sid, m_isk, m_ownMessage);
    m_peerTag = confirmationTag(m_sid, m_isk, message);
    return true;
}

bool MeshPinExchange::peerTagMatches(const QByteArray& tag) const
{
    // m_peerTag is empty until takePeerMessage() succeeds. Without this check an empty tag would
    // equal it and pass as proof.
    return !m_peerTag.isEmpty() && sameBytes(tag, m_peerTag);
}

}  // namespace CorvalletKit
