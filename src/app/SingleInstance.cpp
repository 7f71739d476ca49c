#include "SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace plumewick {

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kWriteTimeoutMs = 2000;
// A connection that has not sent its whole message by then is dropped.
constexpr int kReceiveTimeoutMs = 5000;
constexpr int kStartLockWaitMs = 3000;
constexpr int kStartLockStaleMs = 10000;

const QByteArray kOpenPrefix = QByteArrayLiteral("open ");
const QByteArray kReopen = QByteArrayLiteral("reopen\n");

} // namespace

SingleInstance::SingleInstance(QString serverPath, QObject* parent)
    : QObject(parent)
    , serverPath_(std::move(serverPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerPath() {
    QString name = QStringLiteral("plumewick");
#ifdef Q_OS_UNIX
    // The runtime directory is the user's own; the uid keeps the name apart
    // even where it falls back to a shared folder.
    name += QLatin1Char('-') + QString::number(getuid());
#endif
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        return name; // Qt's own per-user place for a bare server name
    }
    return QDir(runtime).filePath(name + QStringLiteral(".socket"));
}

QByteArray SingleInstance::encode(const HandOver& handOver) {
    if (!handOver.file) {
        return kReopen;
    }
    return kOpenPrefix + handOver.file->toEncoded(QUrl::FullyEncoded) + '\n';
}

std::optional<HandOver> SingleInstance::decode(const QByteArray& message) {
    if (message.size() > kMaxMessageSize || !message.endsWith('\n') || message.count('\n') != 1) {
        return std::nullopt;
    }
    if (message == kReopen) {
        return HandOver{};
    }
    if (!message.startsWith(kOpenPrefix)) {
        return std::nullopt;
    }
    const QByteArray encoded = message.mid(kOpenPrefix.size(), message.size() - kOpenPrefix.size() - 1);
    // A fully encoded URL is printable ASCII without spaces.
    for (const char c : encoded) {
        if (c <= ' ' || c > '~') {
            return std::nullopt;
        }
    }
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty() || url.hasQuery() ||
        url.hasFragment()) {
        return std::nullopt;
    }
    const QString path = url.toLocalFile();
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(u'\0'))) {
        return std::nullopt;
    }
    return HandOver{QUrl::fromLocalFile(path)};
}

SingleInstance::Role SingleInstance::start(const HandOver& launch) {
    // Launches made at the same moment (a file manager opening several files)
    // take turns, so that exactly one of them becomes the listener: Qt binds a
    // socket with access options in a private folder and renames it into
    // place, which silently replaces whatever socket is there, a live
    // listener's included. The lock is released when this returns.
    QLockFile startLock(serverPath_ + QStringLiteral(".lock"));
    startLock.setStaleLockTime(kStartLockStaleMs);
    startLock.tryLock(kStartLockWaitMs);

    bool refused = false;
    if (send(launch, &refused)) {
        return Role::HandedOver;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    // Nobody accepted on the socket: the instance that made it has died, and
    // its socket is taken over (the rename above replaces it).
    if (server_->listen(serverPath_)) {
        return Role::Primary;
    }
    if (refused) {
        QLocalServer::removeServer(serverPath_);
        if (server_->listen(serverPath_)) {
            return Role::Primary;
        }
    }
    delete server_;
    server_ = nullptr;
    return Role::Alone;
}

bool SingleInstance::send(const HandOver& launch, bool* refused) {
    QLocalSocket socket;
    socket.connectToServer(serverPath_);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        const QLocalSocket::LocalSocketError error = socket.error();
        *refused =
            error == QLocalSocket::ConnectionRefusedError || error == QLocalSocket::ServerNotFoundError;
        return false;
    }
    const QByteArray message = encode(launch);
    if (socket.write(message) != message.size()) {
        return false;
    }
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kWriteTimeoutMs)) {
            return false;
        }
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(kWriteTimeoutMs);
    }
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        socket->setReadBufferSize(kMaxMessageSize + 1);
        auto buffer = std::make_shared<QByteArray>();
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            buffer->append(socket->read(kMaxMessageSize + 1 - buffer->size()));
            if (buffer->size() > kMaxMessageSize) {
                socket->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            buffer->append(socket->readAll().left(kMaxMessageSize + 1 - buffer->size()));
            const std::optional<HandOver> handOver = decode(*buffer);
            buffer->clear();
            socket->deleteLater();
            if (handOver) {
                emit handedOver(*handOver);
            }
        });
        timer->start(kReceiveTimeoutMs);
        // The sender may already be done before the signals were connected.
        if (socket->bytesAvailable() > 0) {
            emit socket->readyRead();
        }
        if (socket->state() == QLocalSocket::UnconnectedState) {
            emit socket->disconnected();
        }
    }
}

} // namespace plumewick
