// SPDX-License-Identifier: Apache-2.0
#include "SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A folder, not a link to one, that only its owner can enter or list.
bool isPrivateFolder(const QString& path, quint32 owner) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == owner && (status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) == S_IRWXU;
}

// The user the process at the other end of a connected local socket runs as,
// as the kernel recorded it at connect() or listen(): a peer cannot claim it.
std::optional<quint32> peerUid(qintptr descriptor) {
    const int fd = static_cast<int>(descriptor);
#if defined(Q_OS_LINUX)
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return std::nullopt;
    }
    return static_cast<quint32>(credentials.uid);
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0) {
        return std::nullopt;
    }
    return static_cast<quint32>(uid);
#endif
}

} // namespace

SingleInstance::SingleInstance(QString serverPath, quint32 trustedUid, QObject* parent)
    : QObject(parent)
    , serverPath_(std::move(serverPath))
    , trustedUid_(trustedUid) {}

SingleInstance::~SingleInstance() = default;

quint32 SingleInstance::currentUserId() {
    return static_cast<quint32>(::getuid());
}

std::optional<QString> SingleInstance::privateFolder(const QString& runtimeDir, const QString& tempDir,
                                                     quint32 owner) {
    if (QDir::isAbsolutePath(runtimeDir) && isPrivateFolder(runtimeDir, owner)) {
        return QDir::cleanPath(runtimeDir);
    }
    const QString base = QDir::isAbsolutePath(tempDir) ? tempDir : QStringLiteral("/tmp");
    const QString own = QDir::cleanPath(QDir(base).filePath(QStringLiteral("plumewick-%1").arg(owner)));
    // mkdir fails on anything already there, a link included, so a folder it
    // made is this process's own; whatever was there before is checked instead.
    const QByteArray encoded = QFile::encodeName(own);
    if (::mkdir(encoded.constData(), S_IRWXU) == 0) {
        (void)::chmod(encoded.constData(), S_IRWXU); // the umask may have taken more
    }
    if (isPrivateFolder(own, owner)) {
        return own;
    }
    return std::nullopt;
}

std::optional<QString> SingleInstance::defaultServerPath() {
    const quint32 uid = currentUserId();
    const std::optional<QString> folder =
        privateFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), qEnvironmentVariable("TMPDIR"), uid);
    if (!folder) {
        return std::nullopt;
    }
    return QDir(*folder).filePath(QStringLiteral("plumewick-%1.socket").arg(uid));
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
    // A relative path would put the lock and the socket wherever the launch
    // happens to run.
    if (!QDir::isAbsolutePath(serverPath_)) {
        return Role::Alone;
    }
    // Launches made at the same moment (a file manager opening several files)
    // take turns, so that exactly one of them becomes the listener: Qt binds a
    // socket with access options in a private folder and renames it into
    // place, which silently replaces whatever socket is there, a live
    // listener's included. The lock is released when this returns.
    QLockFile startLock(serverPath_ + QStringLiteral(".lock"));
    startLock.setStaleLockTime(kStartLockStaleMs);
    const bool locked = startLock.tryLock(kStartLockWaitMs);

    const Delivery delivery = send(launch);
    if (delivery == Delivery::Delivered) {
        return Role::HandedOver;
    }
    // Without the lock another launch may be becoming the listener this very
    // moment. A listener of another user is neither talked to nor replaced.
    if (!locked || delivery == Delivery::UntrustedListener) {
        return Role::Alone;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    // Nobody accepted on the socket: the instance that made it has died, and
    // its socket is taken over (the rename above replaces it).
    if (server_->listen(serverPath_)) {
        return Role::Primary;
    }
    if (delivery == Delivery::NobodyListening) {
        QLocalServer::removeServer(serverPath_);
        if (server_->listen(serverPath_)) {
            return Role::Primary;
        }
    }
    delete server_;
    server_ = nullptr;
    return Role::Alone;
}

SingleInstance::Delivery SingleInstance::send(const HandOver& launch) {
    QLocalSocket socket;
    socket.connectToServer(serverPath_);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        const QLocalSocket::LocalSocketError error = socket.error();
        const bool refused =
            error == QLocalSocket::ConnectionRefusedError || error == QLocalSocket::ServerNotFoundError;
        return refused ? Delivery::NobodyListening : Delivery::Failed;
    }
    // Before a byte is sent: the message names the user's document.
    if (peerUid(socket.socketDescriptor()) != trustedUid_) {
        socket.abort();
        return Delivery::UntrustedListener;
    }
    const QByteArray message = encode(launch);
    if (socket.write(message) != message.size()) {
        return Delivery::Failed;
    }
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kWriteTimeoutMs)) {
            return Delivery::Failed;
        }
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(kWriteTimeoutMs);
    }
    return Delivery::Delivered;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (peerUid(socket->socketDescriptor()) != trustedUid_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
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
