#include "marrowby/engine/request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "marrowby/engine/base64.h"
#include "marrowby/engine/http_result.h"
#include "response_test_support.h"

namespace {

std::string Composed(const HttpExchange& exchange, int32_t expectedResult = kHttpOk)
{
    char buffer[1024];
    size_t length = 12345;
    EXPECT_EQ(expectedResult, ComposeRequest(exchange, buffer, sizeof buffer, length));
    EXPECT_EQ(std::strlen(buffer), length);
    return std::string(buffer, length);
}

TEST(Request, FreshDownloadWithoutExtras)
{
    auto exchange = NewExchange("http://h/f.zip");
    EXPECT_EQ(
        "GET /f.zip HTTP/1.0\r\n"
        "Host: h\r\n"
        "Accept: */*\r\n"
        "Connection: close\r\n"
        "\r\n",
        Composed(*exchange));
}

TEST(Request, HostCarriesPortUnlessEighty)
{
    auto exchange = NewExchange("http://h:8080/a/f.zip?x=1&y=%20");
    EXPECT_EQ(
        "GET /a/f.zip?x=1&y=%20 HTTP/1.0\r\n"
        "Host: h:8080\r\n"
        "Accept: */*\r\n"
        "Connection: close\r\n"
        "\r\n",
        Composed(*exchange));
}

TEST(Request, ProxyUsesAbsoluteFormWithPortAlways)
{
    auto exchange = NewExchange("http://h/f.zip");
    std::strcpy(exchange->proxyHost, "proxy");
    exchange->proxyPort = 3128;
    EXPECT_EQ(
        "GET http://h:80/f.zip HTTP/1.0\r\n"
        "Host: h\r\n"
        "Accept: */*\r\n"
        "Connection: close\r\n"
        "\r\n",
        Composed(*exchange));

    auto other = NewExchange("http://h:81/");
    std::strcpy(other->proxyHost, "proxy");
    EXPECT_EQ(0u, Composed(*other).find("GET http://h:81/ HTTP/1.0\r\nHost: h:81\r\nAccept"));
}

TEST(Request, Ipv6LiteralIsWrittenInBrackets)
{
    auto plain = NewExchange("http://[::1]:8080/a/f.zip");
    EXPECT_EQ(
        "GET /a/f.zip HTTP/1.0\r\n"
        "Host: [::1]:8080\r\n"
        "Accept: */*\r\n"
        "Connection: close\r\n"
        "\r\n",
        Composed(*plain));
    EXPECT_EQ(0u, Composed(*NewExchange("http://[2001:db8::7]/")).find("GET / HTTP/1.0\r\nHost: [2001:db8::7]\r\n"));
    EXPECT_EQ(0u, Composed(*NewExchange("https://[::1]/s")).find("GET /s HTTP/1.0\r\nHost: [::1]\r\n"));

    // Through a proxy (itself named by an IPv6 literal) the request line
    // carries the bracketed origin too.
    std::strcpy(plain->proxyHost, "::1");
    plain->proxyPort = 3128;
    EXPECT_EQ(0u, Composed(*plain).find("GET http://[::1]:8080/a/f.zip HTTP/1.0\r\nHost: [::1]:8080\r\n"));
}

TEST(Request, HttpsKeepsOriginFormAndLeavesOutItsDefaultPort)
{
    auto exchange = NewExchange("https://h/f.zip");
    std::strcpy(exchange->userAgent, "UA");
    const std::string direct =
        "GET /f.zip HTTP/1.0\r\n"
        "Host: h\r\n"
        "User-Agent: UA\r\n"
        "Accept: */*\r\n"
        "Connection: close\r\n"
        "\r\n";
    EXPECT_EQ(direct, Composed(*exchange));
    // Through a proxy the request travels inside the tunnel: the same text,
    // and never the proxy's login.
    std::strcpy(exchange->proxyHost, "proxy");
    std::strcpy(exchange->proxyUser, "pu");
    std::strcpy(exchange->proxyPassword, "pp");
    EXPECT_EQ(direct, Composed(*exchange));

    EXPECT_EQ(0u, Composed(*NewExchange("https://h:80/")).find("GET / HTTP/1.0\r\nHost: h:80\r\n"));
    EXPECT_EQ(0u, Composed(*NewExchange("http://h:443/")).find("GET / HTTP/1.0\r\nHost: h:443\r\n"));
}

TEST(Request, PlainRequestThroughProxyCarriesTheProxyLogin)
{
    auto exchange = NewExchange("http://h/f.zip");
    std::strcpy(exchange->proxyHost, "proxy");
    std::strcpy(exchange->proxyUser, "Aladdin");
    std::strcpy(exchange->proxyPassword, "open sesame");
    exchange->authScheme = kAuthBasic;
    std::strcpy(exchange->user, "u");
    std::strcpy(exchange->password, "p");
    EXPECT_EQ(
        "GET http://h:80/f.zip HTTP/1.0\r\n"
        "Host: h\r\n"
        "Accept: */*\r\n"
        "Connection: close\r\n"
        "Authorization: Basic dTpw\r\n"
        "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
        "\r\n",
        Composed(*exchange));

    // The longest login is encoded whole, not cut like Authorization.
    std::memset(exchange->proxyUser, 'u', kCredentialMax);
    std::memset(exchange->proxyPassword, 'p', kCredentialMax);
    char line[kProxyCredentialsLineMax + 1];
    EXPECT_EQ(kProxyCredentialsLineMax, ComposeProxyCredentials(*exchange, line, sizeof line));
    EXPECT_EQ(0u, ComposeProxyCredentials(*exchange, line, sizeof line - 1));
    EXPECT_STREQ("", line);
}

TEST(Request, AllHeadersInOrder)
{
    auto exchange = NewExchange("http://h/f.zip");
    std::strcpy(exchange->referer, "http://h/page.html");
    std::strcpy(exchange->userAgent, "Marrowby/0.23 ( built on Tessaline )");
    exchange->rangeStart = 4096;
    exchange->authScheme = kAuthBasic;
    std::strcpy(exchange->user, "Aladdin");
    std::strcpy(exchange->password, "open sesame");
    EXPECT_EQ(
        "GET /f.zip HTTP/1.0\r\n"
        "Host: h\r\n"
        "Referer: http://h/page.html\r\n"
        "User-Agent: Marrowby/0.23 ( built on Tessaline )\r\n"
        "Range: bytes=4096-\r\n"
        "Accept: */*\r\n"
        "Connection: close\r\n"
        "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
        "\r\n",
        Composed(*exchange));
}

TEST(Request, RangeTable)
{
    struct Case {
        int64_t start;
        int64_t length;
        const char* header;
    } cases[] = {
        {4096, 0, "Range: bytes=4096-\r\n"},
        {0, 100, "Range: bytes=0-99\r\n"},
        {10, 5, "Range: bytes=10-14\r\n"},
        {1, 1, "Range: bytes=1-1\r\n"},
        {0, 0, nullptr},
        {-1, 0, nullptr},
        {5, -3, nullptr},
        {0, -3, nullptr},
        {2147483647, 2147483647, "Range: bytes=2147483647-4294967293\r\n"},
        // Beyond 32 bits, from any offset.
        {INT64_C(2147483648), 0, "Range: bytes=2147483648-\r\n"},
        {INT64_C(4831838208), 0, "Range: bytes=4831838208-\r\n"},
        {INT64_C(4294967296), INT64_C(4294967296), "Range: bytes=4294967296-8589934591\r\n"},
        {0, INT64_C(8589934592), "Range: bytes=0-8589934591\r\n"},
        {INT64_MAX, 1, "Range: bytes=9223372036854775807-9223372036854775807\r\n"},
        // A last byte beyond 64 bits asks for the rest.
        {INT64_MAX - 1, 5, "Range: bytes=9223372036854775806-\r\n"},
        {INT64_MAX, INT64_MAX, "Range: bytes=9223372036854775807-\r\n"},
        {INT64_MIN, 0, nullptr},
    };
    for (const Case& c : cases) {
        auto exchange = NewExchange("http://h/f");
        exchange->rangeStart = c.start;
        exchange->rangeLength = c.length;
        const std::string text = Composed(*exchange);
        if (c.header == nullptr) {
            EXPECT_EQ(std::string::npos, text.find("Range:")) << c.start << " " << c.length;
        } else {
            EXPECT_NE(std::string::npos, text.find(std::string("Host: h\r\n") + c.header + "Accept:"))
                << c.start << " " << c.length << "\n"
                << text;
        }
    }
}

TEST(Request, MethodsAndVersions)
{
    auto post = NewExchange("http://h/cgi");
    post->method = kMethodPost;
    post->version = kHttpVersion11;
    post->bodyLength = 42;
    EXPECT_EQ("POST /cgi HTTP/1.1\r\nHost: h\r\nContent-Length: 42\r\nAccept: */*\r\nConnection: close\r\n\r\n",
              Composed(*post));

    auto head = NewExchange("http://h/");
    head->method = kMethodHead;
    EXPECT_EQ("HEAD / HTTP/1.0\r\n", Composed(*head).substr(0, 17));

    // HTTP/0.9: request line and empty line only.
    auto old = NewExchange("http://h:8000/f");
    old->version = kHttpVersion09;
    std::strcpy(old->referer, "r");
    old->rangeStart = 7;
    old->authScheme = kAuthUnsupported;
    EXPECT_EQ("GET /f\r\n\r\n", Composed(*old));
}

TEST(Request, UnknownMethodVersionOrSchemeFail)
{
    auto method = NewExchange("http://h/");
    method->method = 3;
    EXPECT_EQ("", Composed(*method, kHttpBadMethodOrVersion));

    auto version = NewExchange("http://h/");
    version->version = 12;
    EXPECT_EQ("", Composed(*version, kHttpBadMethodOrVersion));

    auto digest = NewExchange("http://h/");
    digest->authScheme = kAuthUnsupported;
    EXPECT_EQ("", Composed(*digest, kHttpAuthSchemeUnsupported));

    // Other scheme numbers add no header.
    auto unknown = NewExchange("http://h/");
    unknown->authScheme = 9;
    EXPECT_EQ(std::string::npos, Composed(*unknown).find("Authorization"));
}

TEST(Request, BasicCredentialsAreCutAfter76Characters)
{
    auto exchange = NewExchange("http://h/");
    const std::string user(kCredentialMax, 'u');
    const std::string password(kCredentialMax, 'p');
    std::strcpy(exchange->user, user.c_str());
    std::strcpy(exchange->password, password.c_str());

    char line[kBasicCredentialsLineMax + 1];
    const size_t length = ComposeBasicCredentials(*exchange, line, sizeof line);
    EXPECT_EQ(kBasicCredentialsLineMax, length);

    const std::string first57 = (user + ":" + password).substr(0, 57);
    char expected[128];
    EncodeBase64(expected, sizeof expected, first57.data(), first57.size());
    ASSERT_EQ(76u, std::strlen(expected));
    EXPECT_EQ(std::string("Authorization: Basic ") + expected + "\r\n", line);
}

TEST(Request, EmptyCredentialsSendColon)
{
    auto exchange = NewExchange("http://h/");
    char line[kBasicCredentialsLineMax + 1];
    EXPECT_EQ(27u, ComposeBasicCredentials(*exchange, line, sizeof line));
    EXPECT_STREQ("Authorization: Basic Og==\r\n", line);

    char small[kBasicCredentialsLineMax];
    EXPECT_EQ(0u, ComposeBasicCredentials(*exchange, small, sizeof small));
    EXPECT_STREQ("", small);
}

// The composer never writes past its capacity: a request that does not fit
// fails and leaves an empty text, whatever the capacity.
TEST(Request, NeverWritesPastCapacity)
{
    auto exchange = NewExchange("http://h/f.zip");
    std::strcpy(exchange->userAgent, "agent");
    std::strcpy(exchange->referer, "http://h/");
    exchange->rangeStart = 99;
    exchange->authScheme = kAuthBasic;
    std::strcpy(exchange->user, "user");
    const std::string full = Composed(*exchange);

    for (size_t capacity = 0; capacity <= full.size() + 1; ++capacity) {
        std::vector<char> buffer(capacity + 16, '#');
        size_t length = 777;
        const int32_t result = ComposeRequest(*exchange, buffer.data(), capacity, length);
        for (size_t i = capacity; i < buffer.size(); ++i) ASSERT_EQ('#', buffer[i]) << capacity;
        if (capacity > full.size()) {
            EXPECT_EQ(kHttpOk, result);
            EXPECT_EQ(full, std::string(buffer.data(), length));
        } else {
            EXPECT_EQ(kHttpRequestTooLong, result) << capacity;
            EXPECT_EQ(0u, length);
            if (capacity > 0) {
                EXPECT_EQ('\0', buffer[0]);
            }
        }
    }
}

// Addresses as typed: what a request line cannot carry is escaped (text
// beyond ASCII as UTF-8 bytes, which the job has made of the typed text),
// escapes already there stay, a fragment is never sent, and the absolute
// form through a proxy is escaped alike.
TEST(Request, TargetIsEscapedAsBrowsersSendIt)
{
    struct Case {
        const char* url;
        const char* line;
    } cases[] = {
        {"http://h/my file.zip", "GET /my%20file.zip HTTP/1.0"},
        // "/nihon/nihongo.txt?q=nihon" with the words in Japanese.
        {"http://h/\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xAA\x9E.txt?q=\xE6\x97\xA5 x",
         "GET /%E6%97%A5%E6%9C%AC/%E8%AA%9E.txt?q=%E6%97%A5%20x HTTP/1.0"},
        {"http://h/a%20b%2Fc%e6.zip?x=%41", "GET /a%20b%2Fc%e6.zip?x=%41 HTTP/1.0"},
        {"http://h/100%.txt?p=%zz", "GET /100%25.txt?p=%25zz HTTP/1.0"},
        {"http://h/f.zip#part2", "GET /f.zip HTTP/1.0"},
        {"http://h/f.zip?a=1#x y", "GET /f.zip?a=1 HTTP/1.0"},
        {"http://h/\"<>\\^`{|}\t.bin", "GET /%22%3C%3E%5C%5E%60%7B%7C%7D%09.bin HTTP/1.0"},
        {"http://h/keep/-._~!$&'()*+,;=:@/?a=b&c=d", "GET /keep/-._~!$&'()*+,;=:@/?a=b&c=d HTTP/1.0"},
    };
    for (const Case& c : cases) {
        std::string request = Composed(*NewExchange(c.url));
        EXPECT_EQ(std::string(c.line) + "\r\n", request.substr(0, request.find("\r\n") + 2)) << c.url;
    }
    auto proxied = NewExchange("http://h/a b.zip#f");
    std::strcpy(proxied->proxyHost, "proxy");
    std::string request = Composed(*proxied);
    EXPECT_EQ(0u, request.find("GET http://h:80/a%20b.zip HTTP/1.0\r\n")) << request;
}

TEST(Request, LongestFieldsDoNotFitIntoJobBuffer)
{
    std::string url = "http://" + std::string(kUrlHostMax, 'h') + "/" + std::string(kUrlPathMax, 'p');
    auto exchange = NewExchange(url.c_str());
    std::memset(exchange->referer, 'r', kRefererMax);
    exchange->referer[kRefererMax] = '\0';
    EXPECT_EQ("", Composed(*exchange, kHttpRequestTooLong));

    // The longest path with a shorter host and no referer fits.
    std::string shorter = "http://" + std::string(100, 'h') + "/" + std::string(kUrlPathMax, 'p');
    EXPECT_NE("", Composed(*NewExchange(shorter.c_str())));
}

}  // namespace
