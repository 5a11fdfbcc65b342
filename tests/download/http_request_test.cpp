// The exact bytes a worker sends, case by case.
#include <gtest/gtest.h>

#include "download/http_request.h"

namespace plover {
namespace {

const std::string kUA = "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows98)\r\nAccept: */*\r\n";

SHttpRequest Base() {
    SHttpRequest r;
    r.server = "www.example.com";
    r.object = "/pics/a.jpg";
    return r;
}

struct RequestCase {
    const char* name;
    SHttpRequest request;
    std::string expected;
};

std::vector<RequestCase> Cases() {
    std::vector<RequestCase> cases;
    {
        SHttpRequest r = Base();  // the probe
        cases.push_back({"probe", r, "GET /pics/a.jpg HTTP/1.0\r\n" + kUA + "Host: www.example.com\r\n\r\n"});
    }
    {
        SHttpRequest r = Base();
        r.kind = HTTP_REQUEST_RANGED;
        r.rangeStart = 100;
        r.rangeEnd = 199;
        r.referrer = "www.example.com/gallery.html";
        cases.push_back({"ranged_with_bare_referrer", r,
                         "GET /pics/a.jpg HTTP/1.0\r\n" + kUA +
                             "Referer: http://www.example.com/gallery.html\r\nHost: www.example.com\r\n"
                             "Range: bytes=100-199\r\n\r\n"});
    }
    {
        SHttpRequest r = Base();
        r.kind = HTTP_REQUEST_RANGED;
        r.rangeStart = 0;
        r.rangeEnd = 0xFFFFFFFFu;  // single stream of unknown size: the whole body, no range
        r.referrer = "HTTP://ref.example/p";
        cases.push_back({"ranged_unknown_end_and_full_referrer", r,
                         "GET /pics/a.jpg HTTP/1.0\r\n" + kUA + "Referer: HTTP://ref.example/p\r\nHost: www.example.com\r\n\r\n"});
    }
    {
        SHttpRequest r = Base();
        r.kind = HTTP_REQUEST_RANGED;  // the one byte of a one-byte file
        r.rangeStart = 0;
        r.rangeEnd = 0;
        cases.push_back({"ranged_first_byte", r,
                         "GET /pics/a.jpg HTTP/1.0\r\n" + kUA + "Host: www.example.com\r\nRange: bytes=0-0\r\n\r\n"});
    }
    {
        SHttpRequest r = Base();
        r.kind = HTTP_REQUEST_RANGED;
        r.rangeStart = 3000000000u;  // offsets above 2 GiB are written unsigned
        r.rangeEnd = 4000000000u;
        cases.push_back({"ranged_above_2gib", r,
                         "GET /pics/a.jpg HTTP/1.0\r\n" + kUA +
                             "Host: www.example.com\r\nRange: bytes=3000000000-4000000000\r\n\r\n"});
    }
    {
        SHttpRequest r = Base();
        r.kind = HTTP_REQUEST_WHOLE;  // never a range, whatever the numbers
        r.rangeStart = 0;
        r.rangeEnd = 999;
        cases.push_back({"whole_file", r, "GET /pics/a.jpg HTTP/1.0\r\n" + kUA + "Host: www.example.com\r\n\r\n"});
    }
    {
        SHttpRequest r = Base();
        r.kind = HTTP_REQUEST_PLAIN;
        r.rangeEnd = 999;  // the probe has no range line either
        r.login = true;
        r.user = "Aladdin";
        r.password = "open sesame";
        r.ifModifiedSince = "Sat, 29 Oct 1994 19:43:31 GMT";
        cases.push_back({"login_and_if_modified_since", r,
                         "GET /pics/a.jpg HTTP/1.0\r\n" + kUA +
                             "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
                             "If-Modified-Since: Sat, 29 Oct 1994 19:43:31 GMT\r\nHost: www.example.com\r\n\r\n"});
    }
    {
        SHttpRequest r = Base();
        r.login = true;  // 90 bytes of credentials: 120 Base64 characters, still one header line
        r.user = std::string(40, 'u');
        r.password = std::string(49, 'p');
        cases.push_back({"long_login_one_line", r,
                         "GET /pics/a.jpg HTTP/1.0\r\n" + kUA + "Authorization: Basic " +
                             Base64Encode(r.user + ":" + r.password) + "\r\nHost: www.example.com\r\n\r\n"});
    }
    {
        SHttpRequest r = Base();
        r.viaProxy = true;
        r.kind = HTTP_REQUEST_RANGED;
        r.rangeStart = 5;
        r.rangeEnd = 9;
        cases.push_back({"proxy_http", r,
                         "GET http://www.example.com/pics/a.jpg HTTP/1.0\r\n" + kUA +
                             "Host: www.example.com\r\nRange: bytes=5-9\r\n\r\n"});
    }
    {
        SHttpRequest r = Base();
        r.viaProxy = true;
        r.port = 8080;  // the proxy must learn a port that is not the default one
        cases.push_back({"proxy_http_port", r,
                         "GET http://www.example.com:8080/pics/a.jpg HTTP/1.0\r\n" + kUA +
                             "Host: www.example.com:8080\r\n\r\n"});
    }
    {
        SHttpRequest r = Base();  // servers build addresses from "Host": it carries the port
        r.server = "localhost";
        r.port = 50647;
        cases.push_back({"host_with_port", r, "GET /pics/a.jpg HTTP/1.0\r\n" + kUA + "Host: localhost:50647\r\n\r\n"});
    }
    {
        SHttpRequest r = Base();
        r.viaProxy = true;  // https goes through the proxy's tunnel: the server sees a direct request
        r.service = SERVICE_HTTPS;
        r.port = 8443;
        r.referrer = "https://www.example.com/gallery.html";
        cases.push_back({"proxy_https_tunnel", r,
                         "GET /pics/a.jpg HTTP/1.0\r\n" + kUA + "Referer: https://www.example.com/gallery.html\r\n"
                             "Host: www.example.com:8443\r\n\r\n"});
    }
    {
        SHttpRequest r = Base();
        r.viaProxy = true;
        r.service = SERVICE_FTP;
        r.port = 21;
        cases.push_back({"proxy_ftp", r,
                         "GET ftp://www.example.com/pics/a.jpg HTTP/1.0\r\n" + kUA + "Host: www.example.com\r\n\r\n"});
    }
    {
        SHttpRequest r = Base();  // header injection through stored values is impossible
        r.object = "/a b.jpg\r\nX-Evil: 1";
        r.referrer = "http://r\r\nX-Evil: 2";
        cases.push_back({"no_injection", r,
                         "GET /a%20b.jpgX-Evil:%201 HTTP/1.0\r\n" + kUA + "Referer: http://rX-Evil: 2\r\nHost: www.example.com\r\n\r\n"});
    }
    {
        SHttpRequest r = Base();  // the browser identity and cookies; a line break cannot smuggle a header
        r.userAgent = "Agent/1.0\r\nX-Evil: 1";
        r.cookie = "a=1; b=2\r\nX-Evil: 2";
        r.referrer = "https://www.example.com/g/";
        cases.push_back({"identity_and_cookies", r,
                         "GET /pics/a.jpg HTTP/1.0\r\nUser-Agent: Agent/1.0X-Evil: 1\r\nAccept: */*\r\n"
                         "Referer: https://www.example.com/g/\r\nCookie: a=1; b=2X-Evil: 2\r\n"
                         "Host: www.example.com\r\n\r\n"});
    }
    return cases;
}

TEST(HttpRequest, ExactTexts) {
    for (const RequestCase& c : Cases()) EXPECT_EQ(BuildHttpRequest(c.request), c.expected) << c.name;
}

TEST(HttpRequest, Base64) {
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Encode("f"), "Zg==");
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(Base64Encode("foo"), "Zm9v");
    EXPECT_EQ(Base64Encode(std::string("\xff\xfe\x00", 3)), "//4A");
    // The line-breaking form: CR LF after every 76 characters and at the end, never doubled.
    std::string long57(57, 'a');  // exactly 76 characters
    EXPECT_EQ(Base64Encode(long57, 76), Base64Encode(long57) + "\r\n");
    std::string long60(60, 'a');  // 80 characters: split over two lines
    std::string plain = Base64Encode(long60);
    EXPECT_EQ(Base64Encode(long60, 76), plain.substr(0, 76) + "\r\n" + plain.substr(76) + "\r\n");
}

TEST(HttpRequest, Kind) {
    EXPECT_EQ(ChooseRequestKind(true, false), HTTP_REQUEST_WHOLE);
    EXPECT_EQ(ChooseRequestKind(true, true), HTTP_REQUEST_WHOLE);
    EXPECT_EQ(ChooseRequestKind(false, true), HTTP_REQUEST_PLAIN);
    EXPECT_EQ(ChooseRequestKind(false, false), HTTP_REQUEST_RANGED);
}

TEST(HttpRequest, ConnectRequestNamesTheServerAndPortOnOneLine) {
    EXPECT_EQ(BuildConnectRequest("www.example.com", 443),
              "CONNECT www.example.com:443 HTTP/1.0\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows98)\r\n"
              "Host: www.example.com:443\r\n\r\n");
    EXPECT_EQ(BuildConnectRequest("a\r\nX: 1", 8443).find("\r\nX:"), std::string::npos);
}

}  // namespace
}  // namespace plover
