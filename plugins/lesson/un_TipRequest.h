// The tip request of the microblog frame: asks the maker's tip service
// whether a tip page waits for the logged-in user. The request is signed
// with the SHA-1 digest of the login name and a salt from the settings.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace qxlesson {

// SHA-1 of the bytes as 40 lower-case hexadecimal digits.
QString TipDigest(const QByteArray& Bytes);

// GET address of the tip service for the user: the login name (the user id
// with ASCII letters lower-cased) percent-encoded in the query, the digest
// over the login name's GBK bytes followed by the salt.
QUrl TipRequestUrl(const QUrl& TipService, const QString& UserID, const QByteArray& Salt);

// The tip address of an answer "tip_url:<address>" when the address is
// longer than 3 characters, does not begin with a line feed and is an http or
// https address; none otherwise.
std::optional<QUrl> ParseTipAnswer(const QByteArray& Body);

// Sends one asynchronous tip request with a time-out: the answer's tip
// address goes to OnTip, a failure to OnLog.
void SendTipRequest(QNetworkAccessManager& Network, const QUrl& Address, std::function<void(const QUrl& Tip)> OnTip,
                    std::function<void(const QString& Line)> OnLog, int TimeoutMs = 15000);

}  // namespace qxlesson
