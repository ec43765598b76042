#include "marrowby/engine/url.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

UrlParts Parsed(const char* text, int32_t expectedResult = 0)
{
    UrlParts parts;
    ResetUrl(parts);
    EXPECT_EQ(expectedResult, ParseUrl(text, nullptr, parts)) << text;
    return parts;
}

UrlParts WithPath(const char* path)
{
    UrlParts parts = Parsed("http://host/");
    std::strcpy(parts.path, path);
    return parts;
}

TEST(UrlParse, HostOnlyGetsRootPathAndNoFileName)
{
    UrlParts parts = Parsed("http://host");
    EXPECT_EQ(kSchemeHttp, parts.scheme);
    EXPECT_STREQ("http", parts.schemeText);
    EXPECT_STREQ("host", parts.host);
    EXPECT_EQ(80, parts.port);
    EXPECT_STREQ("/", parts.path);
    EXPECT_STREQ("", parts.fileName);
    EXPECT_STREQ("", parts.user);
    EXPECT_STREQ("", parts.password);
}

TEST(UrlParse, SchemeIgnoresCaseAndPortAndQueryAreSplit)
{
    UrlParts parts = Parsed("HTTP://Host:8080/a/b.zip?x=1");
    EXPECT_EQ(kSchemeHttp, parts.scheme);
    EXPECT_STREQ("HTTP", parts.schemeText);
    EXPECT_STREQ("Host", parts.host);
    EXPECT_EQ(8080, parts.port);
    EXPECT_STREQ("/a/b.zip?x=1", parts.path);
    EXPECT_STREQ("b.zip", parts.fileName);
}

TEST(UrlParse, UserInformation)
{
    UrlParts both = Parsed("http://u:p@host/f");
    EXPECT_STREQ("u", both.user);
    EXPECT_STREQ("p", both.password);
    EXPECT_STREQ("host", both.host);
    EXPECT_STREQ("/f", both.path);

    UrlParts userOnly = Parsed("http://u@host:81/f");
    EXPECT_STREQ("u", userOnly.user);
    EXPECT_STREQ("", userOnly.password);
    EXPECT_STREQ("host", userOnly.host);
    EXPECT_EQ(81, userOnly.port);

    // A colon inside the password belongs to it.
    UrlParts colon = Parsed("http://u:p:q@host/");
    EXPECT_STREQ("u", colon.user);
    EXPECT_STREQ("p:q", colon.password);
}

TEST(UrlParse, AtSignInPathIsNotUserInformation)
{
    UrlParts parts = Parsed("http://host/mail@box/f");
    EXPECT_STREQ("host", parts.host);
    EXPECT_STREQ("/mail@box/f", parts.path);
    EXPECT_STREQ("", parts.user);
    EXPECT_STREQ("f", parts.fileName);
}

// Without a path the query ends the host part; an at sign in it is no login.
TEST(UrlParse, QueryRightAfterTheHostStartsThePath)
{
    UrlParts parts = Parsed("http://host:8080?get=a.zip&by=me@home");
    EXPECT_STREQ("host", parts.host);
    EXPECT_EQ(8080, parts.port);
    EXPECT_STREQ("/?get=a.zip&by=me@home", parts.path);
    EXPECT_STREQ("", parts.user);
    EXPECT_STREQ("", parts.fileName);

    UrlParts login = Parsed("http://u:p@[::1]?x=1");
    EXPECT_STREQ("u", login.user);
    EXPECT_STREQ("::1", login.host);
    EXPECT_STREQ("/?x=1", login.path);
}

TEST(UrlParse, SchemesAndDefaultPorts)
{
    UrlParts ftp = Parsed("ftp://host/f");
    EXPECT_EQ(kSchemeFtp, ftp.scheme);
    EXPECT_EQ(21, ftp.port);

    UrlParts gopher = Parsed("gopher://host/f");
    EXPECT_EQ(kSchemeOther, gopher.scheme);
    EXPECT_EQ(0, gopher.port);
    EXPECT_STREQ("gopher", gopher.schemeText);
    EXPECT_STREQ("host", gopher.host);

    // https has a scheme value of its own, port 443 unless one is given;
    // "httpx" and "http s" are other schemes.
    UrlParts https = Parsed("HTTPS://u:p@host/d/f.zip?q=1");
    EXPECT_EQ(kSchemeHttps, https.scheme);
    EXPECT_EQ(443, https.port);
    EXPECT_STREQ("HTTPS", https.schemeText);
    EXPECT_STREQ("u", https.user);
    EXPECT_STREQ("p", https.password);
    EXPECT_STREQ("/d/f.zip?q=1", https.path);
    EXPECT_STREQ("f.zip", https.fileName);
    EXPECT_EQ(8443, Parsed("https://host:8443/").port);
    EXPECT_EQ(kSchemeOther, Parsed("httpx://host/").scheme);
    EXPECT_EQ(kSchemeOther, Parsed("http s://host/").scheme);
}

TEST(UrlParse, Ipv6LiteralHosts)
{
    struct Case {
        const char* text;
        const char* host;
        uint16_t port;
        const char* path;
        const char* user;
    } cases[] = {
        {"http://[::1]:8080/x", "::1", 8080, "/x", ""},
        {"http://[::1]/x", "::1", 80, "/x", ""},
        {"http://[::1]", "::1", 80, "/", ""},
        {"http://[::1]:", "::1", 0, "/", ""},
        {"https://[2001:DB8::a:5]/d/f.iso", "2001:DB8::a:5", 443, "/d/f.iso", ""},
        {"http://u:p@[fe80::1]:81/f", "fe80::1", 81, "/f", "u"},
        {"http://[::ffff:127.0.0.1]:8/", "::ffff:127.0.0.1", 8, "/", ""},
        // Colons in the path are the path's.
        {"http://[::1]/a:b/c", "::1", 80, "/a:b/c", ""},
    };
    for (const Case& c : cases) {
        UrlParts parts = Parsed(c.text);
        EXPECT_STREQ(c.host, parts.host) << c.text;
        EXPECT_EQ(c.port, parts.port) << c.text;
        EXPECT_STREQ(c.path, parts.path) << c.text;
        EXPECT_STREQ(c.user, parts.user) << c.text;
    }

    // Brackets that hold no IPv6 literal, or text between the closing
    // bracket and the port, make no URL.
    for (const char* text :
         {"http://[::1/x", "http://[::1", "http://[::1]x/", "http://[::1]8080/", "http://[]/", "http://[:]/",
          "http://[host]/", "http://[127.0.0.1]/", "http://[::1%25eth0]/", "http://[::1]]/"}) {
        UrlParts parts = Parsed(text, kUrlBadHost);
        EXPECT_STREQ("", parts.host) << text;
    }
    // A bracket inside a name is not a literal: the name is taken as before.
    EXPECT_STREQ("a[b]", Parsed("http://a[b]/f").host);
}

TEST(UrlParse, HostAndPortTextsOfProxies)
{
    struct Case {
        const char* text;
        int32_t result;
        const char* host;
        uint16_t port;  // 7 when the text names none
    } cases[] = {
        {"[::1]:3128", 0, "::1", 3128},
        {"[::1]", 0, "::1", 7},
        {"proxy:8080", 0, "proxy", 8080},
        {"proxy", 0, "proxy", 7},
        {"10.0.0.1:70000", 0, "10.0.0.1", 70000 & 0xFFFF},
        {"[::1", kUrlBadHost, "", 7},
        {"[::1]:", 0, "::1", 0},
        {"[::1]3128", kUrlBadHost, "", 7},
    };
    for (const Case& c : cases) {
        char host[kUrlHostMax + 1] = "x";
        uint16_t port = 7;
        EXPECT_EQ(c.result, SplitHostPort(c.text, host, sizeof host, port)) << c.text;
        EXPECT_STREQ(c.host, host) << c.text;
        EXPECT_EQ(c.port, port) << c.text;
    }

    char text[kHostTextSize];
    EXPECT_STREQ("[::1]", HostText("::1", text, sizeof text));
    EXPECT_STREQ("example.com", HostText("example.com", text, sizeof text));
    EXPECT_STREQ("127.0.0.1", HostText("127.0.0.1", text, sizeof text));
    EXPECT_TRUE(IsIpv6Literal("2001:db8::1"));
    EXPECT_FALSE(IsIpv6Literal("localhost"));
}

TEST(UrlParse, OnlyHttpAndHttpsAreDownloadable)
{
    EXPECT_TRUE(IsDownloadableScheme(kSchemeHttp));
    EXPECT_TRUE(IsDownloadableScheme(kSchemeHttps));
    EXPECT_FALSE(IsDownloadableScheme(kSchemeFtp));
    EXPECT_FALSE(IsDownloadableScheme(kSchemeOther));
    EXPECT_EQ(80, DefaultPortOf(kSchemeHttp));
    EXPECT_EQ(443, DefaultPortOf(kSchemeHttps));
    EXPECT_EQ(21, DefaultPortOf(kSchemeFtp));
    EXPECT_EQ(0, DefaultPortOf(kSchemeOther));
}

// Parsing does not reset: what the text does not give stays as it was.
TEST(UrlParse, FieldsTheTextDoesNotGiveAreKept)
{
    UrlParts parts = Parsed("http://old:81/dir/old.zip");
    EXPECT_EQ(0, ParseUrl("gopher://other/f", nullptr, parts));
    EXPECT_STREQ("gopher", parts.schemeText);
    EXPECT_EQ(kSchemeHttp, parts.scheme);
    EXPECT_EQ(81, parts.port);
    EXPECT_STREQ("other", parts.host);

    UrlParts hostOnly = Parsed("http://old/dir/old.zip");
    EXPECT_EQ(0, ParseUrl("http://new", nullptr, hostOnly));
    EXPECT_STREQ("/", hostOnly.path);
    EXPECT_STREQ("old.zip", hostOnly.fileName);
}

TEST(UrlParse, TextWithoutColonLeavesRecordUnchanged)
{
    UrlParts parts;
    std::memset(&parts, 0x5A, sizeof parts);
    UrlParts before = parts;
    EXPECT_EQ(1, ParseUrl("no-colon-here/at/all", nullptr, parts));
    EXPECT_EQ(0, std::memcmp(&before, &parts, sizeof parts));
}

TEST(UrlParse, DirectoryUrlHasEmptyFileName)
{
    EXPECT_STREQ("", Parsed("http://host/dir/").fileName);
    EXPECT_STREQ("/dir/", Parsed("http://host/dir/").path);
}

TEST(UrlParse, SlashesAfterSchemeAreOptional)
{
    EXPECT_STREQ("host", Parsed("http:/host/f").host);
    EXPECT_STREQ("host", Parsed("http:host/f").host);
    EXPECT_STREQ("/f", Parsed("http:host/f").path);
}

TEST(UrlParse, PortTakesLow16BitsAndEmptyPortIsZero)
{
    EXPECT_EQ(0, Parsed("http://host:/f").port);
    EXPECT_EQ(80, Parsed("http://host:65616/f").port);
    EXPECT_STREQ("host", Parsed("http://host:65616/f").host);
    // A hostile number neither overflows nor crashes.
    Parsed("http://host:99999999999999999999999/f");
}

TEST(UrlParse, QuerySlashDoesNotMoveFileName)
{
    UrlParts parts = Parsed("http://host/a/b.zip?next=/c/d");
    EXPECT_STREQ("b.zip", parts.fileName);
    EXPECT_STREQ("/a/b.zip?next=/c/d", parts.path);
}

TEST(UrlParse, LongFieldsAreCutAndTerminatedButThePathKeptWhole)
{
    const std::string longHost(300, 'h');
    const std::string longName(100, 'n');
    const std::string longPath = "/" + std::string(700, 'p') + "/" + longName;
    UrlParts parts = Parsed(("http://" + longHost + longPath).c_str());
    EXPECT_EQ(kUrlHostMax, std::strlen(parts.host));
    EXPECT_EQ(longPath, parts.path);
    EXPECT_EQ(std::string(kUrlFileNameMax, 'n'), parts.fileName);

    const std::string longUser(100, 'u');
    const std::string longPassword(100, 'w');
    UrlParts login = Parsed(("http://" + longUser + ":" + longPassword + "@h/").c_str());
    EXPECT_EQ(std::string(kUrlUserMax, 'u'), login.user);
    EXPECT_EQ(std::string(kUrlPasswordMax, 'w'), login.password);

    const std::string longScheme(50, 's');
    UrlParts scheme = Parsed((longScheme + "://h/").c_str());
    EXPECT_EQ(std::string(kUrlSchemeTextMax, 's'), scheme.schemeText);
}

TEST(UrlParse, TextBeyondTheLimitIsRefused)
{
    const std::string text = std::string(kUrlWorkMax, 'x') + ":rest";
    UrlParts parts;
    ResetUrl(parts);
    EXPECT_EQ(kUrlTooLong, ParseUrl(text.c_str(), nullptr, parts));
    EXPECT_STREQ("", parts.schemeText);
}

TEST(UrlResolve, ReferencesAgainstFilePath)
{
    struct Case {
        const char* reference;
        const char* path;
        const char* fileName;
    } cases[] = {
        {"d.html", "/a/b/d.html", "d.html"},
        {"../d.html", "/a/d.html", "d.html"},
        {"./d.html", "/a/b/d.html", "d.html"},
        {"/x/y", "/x/y", "y"},
        {".svn/f", "/a/b/.svn/f", "f"},
        {"..x/.well-known/f", "/a/b/..x/.well-known/f", "f"},
        {"x//y/z", "/a/b/x//y/z", "z"},
        {"a/./b/../c", "/a/b/a/c", "c"},
        {"/sub/../x.bin", "/x.bin", "x.bin"},
        {"/./x/.", "/x/", ""},
        {"../../d", "/d", "d"},
        {"sub/", "/a/b/sub/", ""},
        {"", "/a/b/c.html", "c.html"},
        {"q.cgi?p=../x", "/a/b/q.cgi?p=../x", "q.cgi"},
        {"..", "/a/", ""},
        {"sub/.", "/a/b/sub/", ""},
        {"?x=1", "/a/b/c.html?x=1", "c.html"},
        {"#part", "/a/b/c.html#part", "c.html"},
        {"../g?u=/x/../y#f/..", "/a/g?u=/x/../y#f/..", "g"},
    };
    for (const Case& c : cases) {
        UrlParts parts = WithPath("/a/b/c.html");
        EXPECT_EQ(0, ParseUrl(nullptr, c.reference, parts)) << c.reference;
        EXPECT_STREQ(c.path, parts.path) << c.reference;
        EXPECT_STREQ(c.fileName, parts.fileName) << c.reference;
    }
}

// Servers write ".." without counting levels: above the root stays there.
TEST(UrlResolve, ClimbingAboveRootStaysAtTheRoot)
{
    UrlParts parts = WithPath("/a/b/c.html");
    EXPECT_EQ(0, ParseUrl(nullptr, "../../../f", parts));
    EXPECT_STREQ("/f", parts.path);
    EXPECT_STREQ("f", parts.fileName);

    UrlParts noSlash = WithPath("");
    EXPECT_EQ(0, ParseUrl(nullptr, "../f", noSlash));
    EXPECT_STREQ("/f", noSlash.path);
}

// The base's query is no directory: a slash in it does not count, and a
// reference that is only a query replaces it.
TEST(UrlResolve, BaseQueryIsNoDirectory)
{
    UrlParts parts = WithPath("/dl/get.php?f=a/b/c.zip");
    EXPECT_EQ(0, ParseUrl(nullptr, "next.zip", parts));
    EXPECT_STREQ("/dl/next.zip", parts.path);

    UrlParts query = WithPath("/dl/get.php?f=a/b/c.zip");
    EXPECT_EQ(0, ParseUrl(nullptr, "?f=d/e.zip", query));
    EXPECT_STREQ("/dl/get.php?f=d/e.zip", query.path);
    EXPECT_STREQ("get.php", query.fileName);

    UrlParts fragment = WithPath("/dl/get.php?f=1#old");
    EXPECT_EQ(0, ParseUrl(nullptr, "#new", fragment));
    EXPECT_STREQ("/dl/get.php?f=1#new", fragment.path);
}

TEST(UrlResolve, AbsoluteThenRelativeInOneCall)
{
    UrlParts parts;
    ResetUrl(parts);
    EXPECT_EQ(0, ParseUrl("http://h/a/b", "c/d", parts));
    EXPECT_STREQ("/a/c/d", parts.path);
    EXPECT_STREQ("d", parts.fileName);
}

TEST(UrlResolve, LongReferenceAgainstLongPathIsRefused)
{
    std::string longPath = "/";
    while (longPath.size() + 10 < kUrlPathMax) longPath += "dir45678/";
    UrlParts parts = WithPath(longPath.c_str());
    std::string reference;
    while (reference.size() + 10 < kUrlWorkMax) reference += "seg45678/";
    reference += std::string(200, 'z');
    EXPECT_EQ(kUrlTooLong, ParseUrl(nullptr, reference.c_str(), parts));
    EXPECT_EQ(longPath, parts.path);

    // ".." after a long climb down still works on the full built text.
    std::string down;
    for (int i = 0; i < 100; ++i) down += "d/";
    for (int i = 0; i < 100; ++i) down += "../";
    down += "f";
    UrlParts back = WithPath("/a/b/c.html");
    EXPECT_EQ(0, ParseUrl(nullptr, down.c_str(), back));
    EXPECT_STREQ("/a/b/f", back.path);
}

TEST(UrlCompare, FoldsOnlyAsciiLetters)
{
    EXPECT_EQ(0, SameTextIgnoringCase("HtTp", "http"));
    EXPECT_EQ(1, SameTextIgnoringCase("http", "https"));
    EXPECT_EQ(1, SameTextIgnoringCase("https", "http"));
    EXPECT_EQ(0, SameTextIgnoringCase("", ""));
    EXPECT_EQ(0, SameTextIgnoringCase(nullptr, ""));
    EXPECT_EQ(1, SameTextIgnoringCase("[", "{"));
    EXPECT_EQ(1, SameTextIgnoringCase("\xC4", "\xE4"));
    EXPECT_EQ(0, SameTextIgnoringCase("\x83\x41", "\x83\x41"));
}

}  // namespace
