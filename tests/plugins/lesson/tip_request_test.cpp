// The tip request: digest, address, answers, and the request over loopback.
#include "plugins/lesson/un_TipRequest.h"
#include "tests/fakes/hang_guard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

using namespace qxlesson;

namespace {

// The digest is checked against fixed 40-digit lowercase hex values, so a change of hash function
// or letter case fails here.
TEST(TipDigest, KnownVectors) {
  EXPECT_EQ(TipDigest("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(TipDigest(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // GBK bytes of "中文" are hashed as they are.
  EXPECT_EQ(TipDigest("\xd6\xd0\xce\xc4"), TipDigest(QByteArray::fromHex("d6d0cec4")));
  // UTF-8 bytes of the same two characters give a different digest: TipDigest hashes the bytes it
  // gets and does no re-encoding.
  EXPECT_NE(TipDigest("\xd6\xd0\xce\xc4"), TipDigest(QString::fromUtf8("中文").toUtf8()));
}

TEST(TipRequestUrl, LowerCasedNameEncodedAndSigned) {
  const QUrl service("http://127.0.0.1:8123");
  // The name is lowercased before it is placed in the address and before signing, so sha1 is the
  // digest of "zhang3" followed by the salt; result_format=txt comes last.
  const QUrl plain = TipRequestUrl(service, "Zhang3", "salt-twelve!");
  EXPECT_EQ(plain.toString(), "http://127.0.0.1:8123/center/l1/query_display_tips?login_account=zhang3&sha1=" +
                                  TipDigest("zhang3salt-twelve!") + "&result_format=txt");
  // Changing only the salt changes the signature, and so the address.
  EXPECT_NE(TipRequestUrl(service, "Zhang3", "other-salt12!"), plain);

  // A name with query characters stays one value.
  const QUrl odd = TipRequestUrl(service, "A&b=c#d", "salt-twelve!");
  // Reading the address back as a query shows that '&', '=' and '#' in the name were encoded
  // rather than splitting the value or starting a fragment.
  const QUrlQuery query(odd);
  EXPECT_EQ(query.queryItemValue("login_account", QUrl::FullyDecoded), "a&b=c#d");
  EXPECT_EQ(query.queryItemValue("sha1"), TipDigest("a&b=c#dsalt-twelve!"));
  EXPECT_EQ(query.queryItemValue("result_format"), "txt");
  EXPECT_TRUE(odd.fragment().isEmpty());
}

TEST(ParseTipAnswer, Table) {
  struct Case {
    const char* Body;
    const char* Tip;  // null: no tip
  };
  // Only the exact lowercase "tip_url:" prefix followed by an absolute http or https address on
  // the same line gives a tip. A trailing CRLF is dropped; "abc", other schemes, a line break
  // before the address and an uppercase prefix all give none.
  const Case cases[] = {
      {"tip_url:http://127.0.0.2/x", "http://127.0.0.2/x"},
      {"tip_url:https://example.test/tip\r\n", "https://example.test/tip"},
      {"tip_url:abc", nullptr},
      {"tip_url:\nhttp://127.0.0.2/x", nullptr},
      {"tip_url:file:///etc/passwd", nullptr},
      {"tip_url:javascript:alert(1)", nullptr},
      {"no tip", nullptr},
      {"TIP_URL:http://127.0.0.2/x", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto tip = ParseTipAnswer(c.Body);
    if (c.Tip)
      EXPECT_EQ(tip.value_or(QUrl()).toString(), c.Tip) << c.Body;
    else
      EXPECT_FALSE(tip.has_value()) << c.Body;
  }
}

// A loopback server giving every request the same raw answer; keeps the
// last request.
class TipServer : public QTcpServer {
 public:
  // The server listens on localhost at a port the system picks; Address() reads that port back.
  explicit TipServer(QByteArray Reply) : Answer(std::move(Reply)) {
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      auto* socket = nextPendingConnection();
      connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        Request += socket->readAll();
        // Bytes are gathered until the blank line that ends the headers. An empty Answer never
        // replies, which is how the time-out case is made.
        if (!Request.contains("\r\n\r\n") || Answer.isEmpty()) return;
        socket->write(Answer);
        socket->disconnectFromHost();
      });
    });
  }
  QUrl Address() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort())); }
  QByteArray Request;

 private:
  QByteArray Answer;
};

// The response is minimal: Content-Length comes from the body, so "tip_url:abc" gives 11, and
// Connection: close matches the server's disconnect.
QByteArray HttpAnswer(const QByteArray& Status, const QByteArray& Body) {
  return "HTTP/1.1 " + Status + "\r\nContent-Length: " + QByteArray::number(Body.size()) +
         "\r\nConnection: close\r\n\r\n" + Body;
}

TEST(SendTipRequest, AnswersOverLoopback) {
  struct Case {
    const char* Name;
    QByteArray Answer;  // empty: the server never answers
    bool Tip;
    bool Logged;
  };
  // A 500 status is logged even though its body holds a valid tip.
  const Case cases[] = {
      {"tip", HttpAnswer("200 OK", "tip_url:http://127.0.0.2/x"), true, false},
      {"short tip", HttpAnswer("200 OK", "tip_url:abc"), false, false},
      {"server error", HttpAnswer("500 Internal Server Error", "tip_url:http://127.0.0.2/x"), false, true},
      {"time-out", QByteArray(), false, true},
  };
  int argc = 1;
  char name[] = "tip";
  char* argv[] = {name, nullptr};
  // Each case gets a new server, so it has its own port and an empty Request.
  QCoreApplication app(argc, argv);
  QNetworkAccessManager network;
  for (const auto& c : cases) {
    TipServer server(c.Answer);
    QUrl tip;
    QString log;
    bool done = false;
    const QUrl address = TipRequestUrl(server.Address(), "User1", "salt-twelve!");
    SendTipRequest(
        network, address,
        [&](const QUrl& Tip) {
          tip = Tip;
          done = true;
        },
        [&](const QString& Line) {
          log = Line;
          done = true;
        },
        500);
    QElapsedTimer clock;
    clock.start();
    // A request without a tip calls nobody: wait for the server to answer.
    while (!done && clock.elapsed() < qxtest::kHangGuardMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      // The short-tip case calls neither callback. The loop ends once the server has the whole
      // request and 300 ms have passed.
      if (!c.Tip && !c.Logged && server.Request.contains("\r\n\r\n") && clock.elapsed() > 300) break;
    }
    EXPECT_EQ(tip.isValid(), c.Tip) << c.Name;
    EXPECT_EQ(!log.isEmpty(), c.Logged) << c.Name << " " << log.toStdString();
    // The server must see the lowercased name "user1" and an Accept header, whatever the outcome.
    EXPECT_TRUE(server.Request.startsWith("GET /center/l1/query_display_tips?login_account=user1&sha1=")) << c.Name;
    EXPECT_TRUE(server.Request.contains("\r\nAccept: text/html, */*\r\n")) << c.Name;
  }
}

}  // namespace
