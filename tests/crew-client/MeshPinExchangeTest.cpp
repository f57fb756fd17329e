// The crew mesh's PIN exchange: CPace (CPACE-RISTR255-SHA512) against the
// draft's published test vectors, and what two runs agree on.
#include "shared-client/QtPrinters.h"

#include "shared-client/mesh/MeshPinExchange.h"

#include <gtest/gtest.h>

namespace MeshPinExchangeTest_cpp {

using CorvalletKit::MeshPinExchange;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// draft-irtf-cfrg-cpace, appendix "Test vector for CPace using group
// ristretto255 and hash SHA-512" (the revisions whose generator is 5e25...,
// the one RFC 9496's one-way map gives for the hash result a5ce...).
const QByteArray kPrs = QByteArrayLiteral("Password");
const QByteArray kCi = hex("0a41696e69746961746f720a42726573706f6e646572");
const QByteArray kSid = hex("7e4b4791d6a8ef019b936c79fb7f2c57");
const QByteArray kG = hex("5e25411ca1ad7c9debfd0b33ad987a95cefef2d3f15dcc8bd26415a5dfe2e15a");
const QByteArray kYa = hex("da3d23700a9e5699258aef94dc060dfda5ebb61f02a5ea77fad53f4ff0976d08");
const QByteArray kYaPoint = hex("383a85dd236978f17f8c8545b50dabc52a39fcdab2cf8bc531ce040ff77ca82d");
const QByteArray kYb = hex("d2316b454718c35362d83d69df6320f38578ed5984651435e2949762d900b80d");
const QByteArray kYbPoint = hex("a6206309c0e8e5f579295e35997ac4300ab3fecec3c17f7b604f3e698fa1383c");
const QByteArray kK = hex("fa1d0318864e2cacb26875f1b791c9ae83204fe8359addb53e95a2e98893853f");
const QByteArray kIskIr = hex("e91ccb2c0f5e0d0993a33956e3be59754f3f2b07db57631f5394452ea2e7b4354674eb1f5686c078462bf83bec72e8743df440108e638f3526d9b90e85be096f");

}  // namespace

TEST(MeshPinExchange, MatchesTheDraftsRistretto255Vectors)
{
    // generator_string and its hash.
    const QByteArray generatorString = MeshPinExchange::generatorString("CPaceRistretto255", kPrs, kCi, kSid);
    EXPECT_EQ(generatorString.size(), 168);
    EXPECT_EQ(generatorString.toHex(),
              QByteArray("11435061636552697374726574746f3235350850617373776f726464") + QByteArray(200, '0')
                  + "160a41696e69746961746f720a42726573706f6e646572107e4b4791d6a8ef019b936c79fb7f2c57");
    EXPECT_EQ(MeshPinExchange::calculateGenerator(kPrs, kCi, kSid).toHex(), kG.toHex());

    // The shares, the secret point, the messages and ISK.
    EXPECT_EQ(MeshPinExchange::scalarMultVfy(kYa, kG).value_or(QByteArray()).toHex(), kYaPoint.toHex());
    EXPECT_EQ(MeshPinExchange::scalarMultVfy(kYb, kG).value_or(QByteArray()).toHex(), kYbPoint.toHex());
    EXPECT_EQ(MeshPinExchange::scalarMultVfy(kYa, kYbPoint).value_or(QByteArray()).toHex(), kK.toHex());
    EXPECT_EQ(MeshPinExchange::scalarMultVfy(kYb, kYaPoint).value_or(QByteArray()).toHex(), kK.toHex());
    const QByteArray msgA = MeshPinExchange::prefixFreeCat({kYaPoint, "ADa"});
    const QByteArray msgB = MeshPinExchange::prefixFreeCat({kYbPoint, "ADb"});
    EXPECT_EQ(msgA.toHex(), "20383a85dd236978f17f8c8545b50dabc52a39fcdab2cf8bc531ce040ff77ca82d03414461");
    EXPECT_EQ(msgB.toHex(), "20a6206309c0e8e5f579295e35997ac4300ab3fecec3c17f7b604f3e698fa1383c03414462");
    EXPECT_EQ(MeshPinExchange::intermediateKey(kSid, kK, msgA, msgB).toHex(), kIskIr.toHex());

    // A run of each role, with the vectors' scalars, comes to the same.
    MeshPinExchange a(MeshPinExchange::Role::initiator, QStringLiteral("Password"), kCi, kSid, kYa, "ADa");
    MeshPinExchange b(MeshPinExchange::Role::responder, QStringLiteral("Password"), kCi, kSid, kYb, "ADb");
    EXPECT_EQ(a.ownMessage().toHex(), msgA.toHex());
    EXPECT_EQ(b.ownMessage().toHex(), msgB.toHex());
    ASSERT_TRUE(a.takePeerMessage(b.ownMessage()));
    ASSERT_TRUE(b.takePeerMessage(a.ownMessage()));
    EXPECT_EQ(a.isk().toHex(), kIskIr.toHex());
    EXPECT_EQ(b.isk().toHex(), kIskIr.toHex());
    EXPECT_TRUE(a.peerTagMatches(b.ownTag()));
    EXPECT_TRUE(b.peerTagMatches(a.ownTag()));
    EXPECT_NE(a.ownTag(), b.ownTag());

    // scalar_mult_vfy with valid and invalid inputs.
    const QByteArray s = hex("7cd0e075fa7955ba52c02759a6c90dbbfc10e6d40aea8d283e407d88cf538a05");
    EXPECT_EQ(MeshPinExchange::scalarMultVfy(s, hex("2c3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c"))
                  .value_or(QByteArray())
                  .toHex(),
              "7c13645fe790a468f62c39beb7388e541d8405d1ade69d1778c5fe3e7f6b600e");
    EXPECT_FALSE(MeshPinExchange::scalarMultVfy(s, hex("2b3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c")));
    EXPECT_FALSE(MeshPinExchange::scalarMultVfy(s, QByteArray(32, '\0')));
    // Such a share in a message aborts the run.
    MeshPinExchange c(MeshPinExchange::Role::initiator, QStringLiteral("Password"), kCi, kSid);
    EXPECT_FALSE(c.takePeerMessage(MeshPinExchange::prefixFreeCat({QByteArray(32, '\0'), "ADb"})));
    // So does a message whose lengths do not add up.
    EXPECT_FALSE(c.takePeerMessage(msgB + "x"));
    EXPECT_FALSE(c.takePeerMessage(msgB.left(msgB.size() - 1)));
    EXPECT_EQ(MeshPinExchange::prependLen(QByteArray(300, 'a')).left(2).toHex(), "ac02");
}

TEST(MeshPinExchange, TwoRunsAgreeOnlyOnTheSamePinAndChannel)
{
    const auto run = [](const QString& pinA, const QString& pinB, const QByteArray& ciA, const QByteArray& ciB) {
        MeshPinExchange a(MeshPinExchange::Role::initiator, pinA, ciA);
        MeshPinExchange b(MeshPinExchange::Role::responder, pinB, ciB, a.sid());
        const bool took = b.takePeerMessage(a.ownMessage()) && a.takePeerMessage(b.ownMessage());
        return took && a.peerTagMatches(b.ownTag()) && b.peerTagMatches(a.ownTag());
    };
    const QByteArray ci = MeshPinExchange::channelIdentifier(QByteArray(32, 'e'), QByteArray(32, 'i'), QByteArray(32, 'r'));
    EXPECT_TRUE(run("4821", "4821", ci, ci));
    EXPECT_TRUE(run("", "", ci, ci));
    EXPECT_FALSE(run("4821", "4822", ci, ci));
    EXPECT_FALSE(run("4821", "", ci, ci));
    // Another link (its exporter) or another certificate on either end: no agreement.
    EXPECT_FALSE(run("4821", "4821", ci,
                     MeshPinExchange::channelIdentifier(QByteArray(32, 'E'), QByteArray(32, 'i'), QByteArray(32, 'r'))));
    EXPECT_FALSE(run("4821", "4821", ci,
                     MeshPinExchange::channelIdentifier(QByteArray(32, 'e'), QByteArray(32, 'r'), QByteArray(32, 'i'))));

    // Two runs never share their shares or sid.
    MeshPinExchange one(MeshPinExchange::Role::initiator, "4821", ci), two(MeshPinExchange::Role::initiator, "4821", ci);
    EXPECT_NE(one.sid(), two.sid());
    EXPECT_NE(one.ownMessage(), two.ownMessage());
    EXPECT_EQ(one.sid().size(), MeshPinExchange::sidBytes);
}

}  // namespace MeshPinExchangeTest_cpp
