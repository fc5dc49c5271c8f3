#include "zvSecretMask.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    char const* input;
    char const* traced;
};

TEST(zvSecretMask, URIPasswordsAreHiddenAndEverythingElseKept)
{
    Case const cases[] = {
        {"ipp://alice:s3cret@printer.local:631/printers/x", "ipp://alice:***@printer.local:631/printers/x"},
        {"zvtrans://bob:pw@10.1.1.9", "zvtrans://bob:***@10.1.1.9"},
        // An "@" inside the password: the authority's last "@" ends it.
        {"http://u:p@ss@host/x", "http://u:***@host/x"},
        // Every URI of an options text, each ended by its blank.
        {"a=ipp://u:one@h1/x b=lpd://v:two@h2 c=3", "a=ipp://u:***@h1/x b=lpd://v:***@h2 c=3"},
        {"uri='smb://w:three@h3' next", "uri='smb://w:***@h3' next"},
        // A password may hold quotes, "/" and blanks: the last "@" before
        // the path ends it.
        {"zvpmon://jdoe:it'sS3cr3t@10.0.0.5:9100/P1//HP/M1/0", "zvpmon://jdoe:***@10.0.0.5:9100/P1//HP/M1/0"},
        {"zvpmon://jdoe:a/b@c d@10.0.0.5:9100/P1//HP/M1/0", "zvpmon://jdoe:***@10.0.0.5:9100/P1//HP/M1/0"},
        {"zvtrans://u:\"x/y'@h/P", "zvtrans://u:***@h/P"},
        // A URI ends with its line; an "@" of a later URI is not this one's.
        {"a://u:one@h1/x\nb://v:t/wo@h2", "a://u:***@h1/x\nb://v:***@h2"},
        {"a://h1/x b://v:two@h2/y", "a://h1/x b://v:***@h2/y"},
        // Without a ":" before the "@" there is no password. An "@" after a
        // ":" and a "/" cannot be told from a password holding a "/": it
        // is hidden rather than risked.
        {"smb://user@host/share", "smb://user@host/share"},
        {"http://host:631/path@x:y", "http://host:***@x:y"},
        {"zvpmon://10.0.0.5:9100/P1//HP/M1/0", "zvpmon://10.0.0.5:9100/P1//HP/M1/0"},
        {"socket://", "socket://"},
        {"plain text", "plain text"},
        {"", ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvMaskURIPasswords(c.input), c.traced) << c.input;
}

TEST(zvSecretMask, CredentialVariablesShowNoValue)
{
    Case const cases[] = {
        {"AUTH_PASSWORD=hunter2", "AUTH_PASSWORD=***"},
        {"AUTH_USERNAME=jdoe", "AUTH_USERNAME=***"},
        {"AUTH_NEGOTIATE=", "AUTH_NEGOTIATE=***"},
        {"DEVICE_URI=zvpmon://u:pw@10.0.0.5:9100/P1//HP/M1/0", "DEVICE_URI=zvpmon://u:***@10.0.0.5:9100/P1//HP/M1/0"},
        {"XAUTH_PASSWORD=visible", "XAUTH_PASSWORD=visible"},
        {"PATH=/usr/bin:/bin", "PATH=/usr/bin:/bin"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvMaskEnvironmentEntry(c.input), c.traced) << c.input;
}

} // namespace
