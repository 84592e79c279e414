/*
 * Builds and sends the signed tip query and reads its answer. TipRequestUrl lower-cases the ASCII
 * letters of the user id, converts it to GBK bytes, and puts those bytes percent-encoded, with the
 * SHA-1 hex of bytes plus salt, into the query. SendTipRequest GETs that address and, on finish,
 * hands the body to ParseTipAnswer. Only an http or https address reaches OnTip; network errors go
 * to OnLog, and an answer that does not parse calls neither callback.
 */
#include "plugins/lesson/un_TipRequest.h"

#include "platform/com/codec.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace qxlesson {

namespace {

// setPath replaces whatever path TipService carries.
constexpr QLatin1StringView TipPath("/center/l1/query_display_tips");
constexpr QLatin1StringView TipPrefix("tip_url:");

// Only A–Z are shifted, unlike QString::toLower: "AbÄ1" becomes "abÄ1".
QString AsciiLower(const QString& Text) {
  QString lower = Text;
  for (auto& c : lower)
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
  return lower;
}

}  // namespace

QString TipDigest(const QByteArray& Bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(Bytes, QCryptographicHash::Sha1).toHex());
}

QUrl TipRequestUrl(const QUrl& TipService, const QString& UserID, const QByteArray& Salt) {
  const QString login = AsciiLower(UserID);
  // The same bytes feed both the encoded name and the digest.
  const QByteArray loginBytes = QByteArray::fromStdString(qxcom::utf16ToGbk(login.toStdU16String()));
  QUrl address = TipService;
  address.setPath(TipPath);
  // Built by hand so that '&', '=', '#' and '+' in a name are encoded too;
  // the name's bytes are those of the digest.
  const QString query = QStringLiteral("login_account=") + QString::fromLatin1(QUrl::toPercentEncoding(loginBytes)) +
                        QStringLiteral("&sha1=") + TipDigest(loginBytes + Salt) + QStringLiteral("&result_format=txt");
  // In StrictMode, a query with characters Qt rejects makes the address invalid instead of being
  // corrected.
  address.setQuery(query, QUrl::StrictMode);
  return address;
}

std::optional<QUrl> ParseTipAnswer(const QByteArray& Body) {
  if (!Body.startsWith(QByteArray(TipPrefix.data(), TipPrefix.size()))) return std::nullopt;
  const QByteArray rest = Body.mid(TipPrefix.size());
  if (rest.size() <= 3 || rest.startsWith('\n')) return std::nullopt;
  // trimmed() drops surrounding whitespace, including a trailing CR LF.
  const QUrl tip(QString::fromUtf8(rest.trimmed()), QUrl::StrictMode);
  if (!tip.isValid() || (tip.scheme() != u"http" && tip.scheme() != u"https") || tip.host().isEmpty())
    return std::nullopt;
  return tip;
}

void SendTipRequest(QNetworkAccessManager& Network, const QUrl& Address, std::function<void(const QUrl& Tip)> OnTip,
                    std::function<void(const QString& Line)> OnLog, int TimeoutMs) {
  QNetworkRequest request(Address);
  request.setRawHeader("Accept", "text/html, */*");
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("qxlesson"));
  // This is an inactivity limit, not a total one: the reply aborts only when no bytes move for
  // TimeoutMs, and the error path then logs it.
  request.setTransferTimeout(TimeoutMs);
  QNetworkReply* reply = Network.get(request);
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, OnTip = std::move(OnTip), OnLog = std::move(OnLog)] {
    // Scheduled first, so both return paths free the reply.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
      OnLog(QStringLiteral("tip request failed: %1").arg(reply->errorString()));
      return;
    }
    if (const auto tip = ParseTipAnswer(reply->readAll())) OnTip(*tip);
  });
}

}  // namespace qxlesson
