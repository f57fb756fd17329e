#pragma once

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <optional>

namespace CorvalletKit {

// How two crew stations prove to each other that they hold the show's PIN
// without giving away anything a listener could test PINs against offline:
// CPace (draft-irtf-cfrg-cpace), cipher suite CPACE-RISTR255-SHA512, in its
// initiator/responder form, with explicit key confirmation, on libsodium's
// ristretto255 and SHA-512.
//
// PRS is the PIN's UTF-8 bytes. CI binds a run to one TLS link: the link's
// exporter (RFC 8446 section 7.5, label `exporterLabel`) and the SHA-256
// digests of the initiator's and the responder's certificates, in that
// order, so a relay that stands between two stations (and holds neither
// one's key) cannot hand one's messages to the other. sid is 16 random bytes
// the initiator sends with its share.
//
// The flow, fixed by role (the initiator is the station that made the link):
//   initiator -> MSGa = prefix_free_cat(Ya, ADa), sid
//   responder -> MSGb = prefix_free_cat(Yb, ADb), Tb
//   initiator -> Ta (only once Tb proved the PIN)
// with ISK = H(prefix_free_cat(DSI || "_ISK", sid, K) || MSGa || MSGb),
// mac_key = H("CPaceMac" || sid || ISK), Tx = HMAC-SHA-512(mac_key, MSGx).
// Each side that answers learns only whether the one PIN its peer used is
// right: one guess per run, which the caller counts against its PIN budget.
class MeshPinExchange {
public:
    enum class Role { initiator, responder };
    static constexpr const char* exporterLabel = "EXPORTER-corvallet-crew-mesh-cpace";
    static constexpr int exporterBytes = 32;
    static constexpr int sidBytes = 16;
    static constexpr int tagBytes = 64;

    // The draft's building blocks, public for its test vectors.
    static QByteArray prependLen(const QByteArray& bytes);  // LEB128 length, then the bytes
    static QByteArray prefixFreeCat(std::initializer_list<QByteArray> parts);
    static QByteArray generatorString(const QByteArray& dsi, const QByteArray& prs, const QByteArray& ci,
                                      const QByteArray& sid, int sInBytes = 128);
    // The encoded generator g for the ristretto255 suite.
    static QByteArray calculateGenerator(const QByteArray& prs, const QByteArray& ci, const QByteArray& sid);
    // scalar_mult_vfy: none when `point` does not decode or the result is the identity.
    static std::optional<QByteArray> scalarMultVfy(const QByteArray& scalar, const QByteArray& point);
    static QByteArray intermediateKey(const QByteArray& sid, const QByteArray& k, const QByteArray& msgA,
                                      const QByteArray& msgB);
    static QByteArray confirmationTag(const QByteArray& sid, const QByteArray& isk, const QByteArray& message);
    // The CI of a link: a label, the exporter, then both certificates' digests.
    static QByteArray channelIdentifier(const QByteArray& exporter, const QByteArray& initiatorCertificateDigest,
                                        const QByteArray& responderCertificateDigest);
    // Equal bytes, in a time that does not depend on where they differ.
    static bool sameBytes(const QByteArray& a, const QByteArray& b);

    // One run. `sid`: the initiator's own (empty: 16 fresh random bytes), the
    // responder's as the initiator sent it. `scalar`: for test vectors only
    // (empty: a fresh random one).
    MeshPinExchange(Role role, const QString& pin, const QByteArray& ci, const QByteArray& sid = {},
                    const QByteArray& scalar = {}, const QByteArray& ad = {});
    ~MeshPinExchange();
    MeshPinExchange(const MeshPinExchange&) = delete;
    MeshPinExchange& operator=(const MeshPinExchange&) = delete;

    Role role() const { return m_role; }
    QByteArray sid() const { return m_sid; }
    // This side's MSG (empty when the sid was unusable).
    QByteArray ownMessage() const { return m_ownMessage; }
    // The peer's MSG: false when it does not parse, its share does not decode
    // or leads to the identity (the run must then be aborted).
    bool takePeerMessage(const QByteArray& message);
    // After takePeerMessage: this side's tag, the check of the peer's, the key.
    QByteArray ownTag() const { return m_ownTag; }
    bool peerTagMatches(const QByteArray& tag) const;
    QByteArray isk() const { return m_isk; }

    // A MSG's share (none when it does not parse as prefix_free_cat(Y, AD)).
    static std::optional<QByteArray> shareOf(const QByteArray& message);

private:
    Role m_role;
    QByteArray m_sid;
    QByteArray m_scalar;
    QByteArray m_ownMessage;
    QByteArray m_isk;
    QByteArray m_ownTag;
    QByteArray m_peerTag;
};

}  // namespace CorvalletKit
