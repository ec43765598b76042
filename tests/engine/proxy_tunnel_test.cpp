#include "marrowby/engine/proxy_tunnel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "marrowby/engine/http_result.h"
#include "response_test_support.h"

namespace {

std::string Connect(const HttpExchange& exchange, size_t capacity = 1024)
{
    char buffer[1024];
    size_t length = 12345;
    int32_t result = ComposeConnectRequest(exchange, buffer, capacity, length);
    EXPECT_EQ(std::strlen(buffer), length);
    return result == kHttpOk ? std::string(buffer, length) : "error";
}

TEST(ProxyTunnel, ConnectRequestNamesTheOriginWithAgentAndLogin)
{
    auto exchange = NewExchange("https://secure.example/dir/f.zip?q=1");
    // The origin's own login and the path never reach the proxy.
    exchange->authScheme = kAuthBasic;
    std::strcpy(exchange->user, "u");
    std::strcpy(exchange->password, "p");
    EXPECT_EQ(
        "CONNECT secure.example:443 HTTP/1.0\r\n"
        "Host: secure.example:443\r\n"
        "\r\n",
        Connect(*exchange));

    std::strcpy(exchange->userAgent, "UA");
    std::strcpy(exchange->proxyUser, "Aladdin");
    std::strcpy(exchange->proxyPassword, "open sesame");
    const std::string full =
        "CONNECT secure.example:443 HTTP/1.0\r\n"
        "Host: secure.example:443\r\n"
        "User-Agent: UA\r\n"
        "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
        "\r\n";
    EXPECT_EQ(full, Connect(*exchange));
    // One byte short: nothing rather than a cut request.
    EXPECT_EQ("error", Connect(*exchange, full.size()));
    EXPECT_EQ(full, Connect(*exchange, full.size() + 1));
}

TEST(ProxyTunnel, ConnectRequestBracketsAnIpv6Origin)
{
    EXPECT_EQ(
        "CONNECT [::1]:8443 HTTP/1.0\r\n"
        "Host: [::1]:8443\r\n"
        "\r\n",
        Connect(*NewExchange("https://[::1]:8443/f")));
}

struct Fed {
    int32_t result;
    size_t used;
};

Fed Feed(TunnelAnswer& answer, const std::string& bytes)
{
    Fed fed = {-1, 99999};
    fed.result = FeedTunnelAnswer(answer, bytes.data(), bytes.size(), fed.used);
    return fed;
}

TEST(ProxyTunnel, AnswerHeadAcrossReceivesAndWhatFollowsIt)
{
    TunnelAnswer answer;
    ResetTunnelAnswer(answer);
    Fed fed = Feed(answer, "HTTP/1.1 200 Connection established\r\nProxy-Agent: x\r");
    EXPECT_EQ(kTunnelNeedMore, fed.result);
    EXPECT_EQ(52u, fed.used);
    // The head ends inside this piece; the TLS bytes behind it are not taken.
    fed = Feed(answer, "\n\r\n\x16\x03\x03");
    EXPECT_EQ(kTunnelOpen, fed.result);
    EXPECT_EQ(3u, fed.used);
    EXPECT_EQ(200, answer.status);

    ResetTunnelAnswer(answer);
    EXPECT_EQ(kTunnelOpen, Feed(answer, "HTTP/1.0 200 OK\n\n").result);
}

TEST(ProxyTunnel, RefusedMalformedAndOverlongAnswers)
{
    TunnelAnswer answer;
    ResetTunnelAnswer(answer);
    EXPECT_EQ(kTunnelRefused,
              Feed(answer, "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n").result);
    EXPECT_EQ(407, answer.status);

    for (const char* head : {"HTTP/1.0 403 Forbidden\r\n\r\n", "HTTP/1.1 302 Found\r\nLocation: x\r\n\r\n",
                             "HTTP/1.1 199 Early\r\n\r\n"}) {
        ResetTunnelAnswer(answer);
        EXPECT_EQ(kTunnelRefused, Feed(answer, head).result) << head;
    }
    for (const char* head :
         {"SSH-2.0-server\r\n\r\n", "HTTP/2 200\r\n\r\n", "HTTP/1.1 2x0 OK\r\n\r\n", "HTTP/1.1 20\r\n\r\n"}) {
        ResetTunnelAnswer(answer);
        EXPECT_EQ(kTunnelMalformed, Feed(answer, head).result) << head;
    }

    ResetTunnelAnswer(answer);
    std::string line = "HTTP/1.1 200 OK\r\nX: " + std::string(kTunnelAnswerMax, 'x');
    Fed fed = Feed(answer, line);
    EXPECT_EQ(kTunnelMalformed, fed.result);
    EXPECT_EQ(kTunnelAnswerMax, fed.used);
}

}  // namespace
