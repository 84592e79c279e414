// The three handler sets of the entry points that talk to the quote service.
// Each is called inside a catch block and looks at the exception being
// handled.
#pragma once

#include <functional>

#include "quote/com/COMError.h"
#include "quote/com/InternalContextClient.h"

namespace VKN::COM {

// Where the network set puts a module exception's message: the login, the
// session and the typed clients' own operations write it to the host log
// alone (their report has an empty message); the chunk-client operations
// whose failures no fixed rule covers (comparing, queueing, downloading,
// committing) report it as well, so that their caller can say why.
enum class ModuleMessage { HostLogOnly, AlsoReported };

// The network set, tried in order: a module exception (its message goes to
// the host log; code QX_ERR_VKN_EXCEPTION, the message as `moduleMessage`
// says: a refused day file's in the program's language, naming the file by
// its kind and day), a refused connection, a lost connection, a connect time-out, a
// connection time-out, a failed name resolution (each its code, empty
// message), the router's answer that its connection to the service failed (a
// lost connection), any other exception of the remote-call run time or of
// the service (its printed form to the host log and as the message,
// QX_ERR_ICE_EXCEPTION). Anything else is reported without a code as
// "未知错误", its own text (when it has one) going to the host log. Answers
// E_UNEXPECTED.
HRESULT reportNetworkFailure(ComLocation where, const CInternalContextClient& context,
                             ModuleMessage moduleMessage = ModuleMessage::HostLogOnly) noexcept;

// The login set: a rejected user key (QX_ERR_CHECK_USER_KEY with the
// exception's reason), a refused user name or password
// (QX_ERR_PERMISSION_DENIED) and a client version that is too old
// (QX_ERR_NEED_CLIENT_VERSION, both with the printed form) first release the
// half-made login (failures ignored), then are reported; the answer is
// E_FAIL. The router's refusal of a password it could not have the service
// check ("internal server error") is released the same way and reported as a
// lost connection (empty message, E_UNEXPECTED). Any other exception is
// thrown on to the network set.
HRESULT reportLoginRefusal(ComLocation where, const std::function<void()>& releaseHalfMadeLogin);

// The user-key handler: a rejected key is reported with QX_ERR_CHECK_USER_KEY
// and the exception's reason, answering E_FAIL; anything else is thrown on.
HRESULT reportUserKeyRefusal(ComLocation where);

}  // namespace VKN::COM
