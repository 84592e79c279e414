/*
 * Lets a later start of the program find the first instance and pass it its command line. The path
 * helpers hash the program folder into a lock-file name and a socket name, and the socket lies in
 * a folder that must belong to this user alone. handOverCommandLine connects, retrying until the
 * time runs out, sends a four-byte little-endian length followed by the text, and reads a one-byte
 * answer. On the first instance, TInstanceServer runs a Worker on a thread of its own. The Worker
 * checks each peer's user id, reads one framed message per connection, emits CommandLineArrived
 * and answers with a single byte before disconnecting.
 */
#include "host/un_SingleInstance.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace qxhost {

namespace {

// Answers of the first instance: one byte.
constexpr char kAccepted = 'A';
constexpr char kClosing = 'C';
constexpr char kRefused = 'R';

// Hashes the path byte by byte into 64 bits and prints them as 16 lowercase hex digits, so the
// same folder always gives the same name and the name holds no path characters.
std::string folderKey(const std::string& programFolder) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : programFolder) hash = (hash ^ c) * 1099511628211ull;
  // Room for 16 digits and the NUL that snprintf writes.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Least significant byte first, the order in which Read on the server rebuilds it. Example: 300 is
// 0x12C, giving the bytes 2C 01 00 00.
void appendLength(QByteArray& bytes, uint32_t length) {
  for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>((length >> (8 * i)) & 0xFF));
}

}  // namespace

// argv[0] is included. Only a space triggers quoting, so for {"prog", "", "a b"} the result is:
// prog "" "a b".
std::string joinCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    const std::string argument = argv[i];
    if (i > 0) line += ' ';
    if (argument.empty() || argument.find(' ') != std::string::npos)
      line += '"' + argument + '"';
    else
      line += argument;
  }
  return line;
}

std::string cutUtf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // The byte at `limit` is the first one dropped. If it is a continuation byte (10xxxxxx), its
  // character straddles the cut, so `end` moves back to that character's lead byte and the whole
  // character is dropped. Example: "aé" is 61 C3 A9; with limit 2, text[2] is A9, so end becomes 1
  // and the result is "a".
  std::size_t end = limit;
  // Step back over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

std::string instanceLockPath(const std::string& programFolder) {
  return "/tmp/qx50-" + folderKey(programFolder) + ".lock";
}

std::string instanceSocketPath(const std::string& programFolder) {
  // An unset or empty XDG_RUNTIME_DIR falls back to a per-uid folder under /tmp.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder =
      runtime && *runtime ? std::string(runtime) + "/qx50" : "/tmp/qx50-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  // lstat does not follow links, so a symlink in place of the folder fails the directory test. Any
  // group or other permission bit also fails the check.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 0077) != 0)
    throw std::runtime_error("the runtime folder " + folder + " is not a private folder of this user");
  return folder + "/qxhost-" + folderKey(programFolder);
}

long processOwner(long pid) {
  struct stat info {};
  // The owner of the /proc/<pid> entry is taken as the process owner. A pid of 0 or below, or one
  // without an entry, gives -1.
  if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0) return -1;
  return static_cast<long>(info.st_uid);
}

THandOver handOverCommandLine(const std::string& socketPath, std::string_view commandLine, int timeoutMs,
                              std::string* error) {
  QElapsedTimer timer;
  timer.start();
  QLocalSocket socket;
  // The first instance may hold the lock and not listen yet: try again.
  for (;;) {
    socket.connectToServer(QString::fromStdString(socketPath));
    // Each wait gets only the time left, at least 1 ms, so all the attempts together stay within
    // timeoutMs. Example: with 3000 ms allowed and 2980 ms gone, the wait gets 20 ms.
    if (socket.waitForConnected(std::max<int>(1, timeoutMs - static_cast<int>(timer.elapsed())))) break;
    if (timer.elapsed() >= timeoutMs) {
      if (error) *error = socket.errorString().toStdString();
      return THandOver::Unreachable;
    }
    QThread::msleep(50);
  }
  // Cut to the same limit above which the server answers Refused.
  const std::string text = cutUtf8(commandLine, kMaxCommandLine);
  QByteArray message;
  appendLength(message, static_cast<uint32_t>(text.size()));
  message.append(text.data(), static_cast<qsizetype>(text.size()));
  socket.write(message);
  const int left = std::max<int>(1, timeoutMs - static_cast<int>(timer.elapsed()));
  // Waits for the write to finish and then for the answer byte, unless it is already there. Either
  // timeout counts as Unreachable.
  if (!socket.waitForBytesWritten(left) ||
      (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(std::max<int>(1, timeoutMs - int(timer.elapsed()))))) {
    if (error) *error = socket.errorString().toStdString();
    return THandOver::Unreachable;
  }
  char answer = 0;
  socket.getChar(&answer);
  switch (answer) {
    case kAccepted:
      return THandOver::Accepted;
    case kClosing:
      return THandOver::Closing;
    case kRefused:
      return THandOver::Refused;
    // An unknown byte, or none read (answer stays 0), lands here.
    default:
      if (error) *error = "unexpected answer";
      return THandOver::Unreachable;
  }
}

// Lives on the server thread: accepts, checks the peer, reads one message.
class TInstanceServer::Worker : public QObject {
 public:
  Worker(TInstanceServer& owner) : owner_(owner) {}

  bool Listen(const QString& path, QString* error) {
    server_ = new QLocalServer(this);
    // UserAccessOption limits access to the socket file to this user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
      // A socket left by a crashed instance refuses connections: replace it.
      QLocalServer::removeServer(path);
      if (!server_->listen(path)) {
        *error = server_->errorString();
        return false;
      }
    }
    connect(server_, &QLocalServer::newConnection, this, &Worker::Accept);
    return true;
  }

 private:
  void Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      // Every socket deletes itself once it disconnects, including refused ones.
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      ucred peer{};
      socklen_t size = sizeof peer;
      // The kernel supplies the peer's uid through SO_PEERCRED. Unreadable credentials or another
      // uid get 'R' before any message is read.
      if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
          peer.uid != ::getuid()) {
        Answer(socket, kRefused);
        continue;
      }
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
      // Called at once as well, because bytes may have arrived before readyRead was connected.
      Read(socket);
    }
  }

  // Peeks the header so that a partial message stays buffered for the next readyRead, and consumes
  // header and text only once both are complete. Example: header 05 00 00 00 with 3 text bytes
  // gives 7 < 9, so it returns and waits.
  void Read(QLocalSocket* socket) {
    if (socket->bytesAvailable() < 4) return;
    const QByteArray head = socket->peek(4);
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= uint32_t(static_cast<unsigned char>(head[i])) << (8 * i);
    if (length > kMaxCommandLine) {
      Answer(socket, kRefused);
      return;
    }
    if (socket->bytesAvailable() < 4 + static_cast<qint64>(length)) return;
    socket->read(4);
    const QByteArray text = socket->read(length);
    // closing_ is atomic because SetClosing runs on the main thread while this runs on the server
    // thread.
    if (owner_.closing_) {
      Answer(socket, kClosing);
      return;
    }
    emit owner_.CommandLineArrived(QString::fromUtf8(text));
    Answer(socket, kAccepted);
  }

  static void Answer(QLocalSocket* socket, char answer) {
    // Dropping readyRead first keeps later bytes on this socket from starting another Read after
    // the answer.
    socket->disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
    socket->write(&answer, 1);
    socket->flush();
    socket->disconnectFromServer();
  }

  TInstanceServer& owner_;
  QLocalServer* server_ = nullptr;
};

TInstanceServer::TInstanceServer() = default;

TInstanceServer::~TInstanceServer() {
  if (!thread_) return;
  // finished is connected to the worker's deleteLater, and wait blocks until the thread has ended.
  thread_->quit();
  thread_->wait();
}

bool TInstanceServer::Start(const std::string& socketPath, std::string* error) {
  thread_ = std::make_unique<QThread>();
  worker_ = new Worker(*this);
  // The worker is moved before the thread starts, so its server and signals live on the server
  // thread.
  worker_->moveToThread(thread_.get());
  connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
  thread_->start();
  bool listening = false;
  QString reason;
  // Runs Listen on the server thread and blocks until it returns, which is why the lambda may
  // write to the locals. Calling Start from the server thread itself would deadlock.
  QMetaObject::invokeMethod(
      worker_, [&] { listening = worker_->Listen(QString::fromStdString(socketPath), &reason); },
      Qt::BlockingQueuedConnection);
  if (!listening && error) *error = reason.toStdString();
  return listening;
}

}  // namespace qxhost
