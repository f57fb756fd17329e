/*
 * Pins the exact bytes of the ready-made OSC messages and the rule for which texts may stand as
 * one part of an address.
 */
#include "osc/OSCMessageBuilders.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace OSCMessageBuildersTest_cpp {

using namespace corvallet;

TEST(OSCMessageBuilders, WriteOSC10MessagesByteForByte)
{
    // The address has 11 characters and gets one zero to reach 12; the lone comma is filled up to
    // four, which makes 16.
    EXPECT_EQ(oscAddressMessage(QStringLiteral("/workspaces")), QByteArray("/workspaces\0,\0\0\0", 16));
    // 53001 is 0xcf09 and goes out with the high byte first.
    EXPECT_EQ(oscIntMessage(QStringLiteral("/udpReplyPort"), 53001),
              QByteArray("/udpReplyPort\0\0\0,i\0\0\0\0\xcf\x09", 24));
    EXPECT_EQ(oscIntMessage(QStringLiteral("/a"), -2), QByteArray("/a\0\0,i\0\0\xff\xff\xff\xfe", 12));
    EXPECT_EQ(oscStringMessage(QStringLiteral("/w/connect"), QStringLiteral(" 12 ")),
              QByteArray("/w/connect\0\0,s\0\0 12 \0\0\0\0", 24));
}

TEST(OSCMessageBuilders, AddressPartsWithPatternCharactersAreNotPlain)
{
    for (const char* plain : {"5", "1.5", "A1", "id:ABC", "8A1B2C3D-0000-4000-8000-000000000001", "cue-7!"})
        EXPECT_TRUE(isSafeOSCAddressPart(QString::fromLatin1(plain))) << plain;
    // An empty part would leave two slashes in a row, and the blank, # and comma are reserved in
    // OSC just as the wildcards are.
    for (const char* pattern : {"", "1/2", "*", "1?", "[1-9]", "{1,2}", "a]", "b}", "A 1", "#5", "1,2"})
        EXPECT_FALSE(isSafeOSCAddressPart(QString::fromLatin1(pattern))) << pattern;
    EXPECT_FALSE(isSafeOSCAddressPart(QString(QChar(0))));
}

}  // namespace OSCMessageBuildersTest_cpp
