// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

class QLocalServer;

namespace plumewick {

// What a later launch hands to the running instance: one local file to open,
// or, without a file, a plain re-open.
struct HandOver {
    std::optional<QUrl> file;

    friend bool operator==(const HandOver&, const HandOver&) = default;
};

// Keeps Plumewick to one process per user. The first launch listens on a local
// socket in a folder private to the user (see privateFolder()); a later launch
// hands its file (or a re-open) over and exits. Both ends check that the other
// runs as the trusted user (SO_PEERCRED), whatever the socket's mode: a
// listener of another user is never told a path, and a connection of another
// user is dropped unread.
//
// The wire form is one line: "open <file URL, percent-encoded>\n" or
// "reopen\n", at most kMaxMessageSize bytes, sent on a fresh connection that
// the sender then closes. Anything else is dropped unread.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxMessageSize = 16 * 1024;

    enum class Role {
        Primary,    // this process listens and receives later launches
        HandedOver, // a running instance took the launch; this one should exit
        Alone,      // no socket could be had; run without receiving launches
    };

    // serverPath: the socket's absolute path (see defaultServerPath()); its
    // lock file is serverPath + ".lock". trustedUid: the user whose processes
    // may hand over and be handed to; tests put in another one, as CI runs
    // every process as root.
    explicit SingleInstance(QString serverPath, quint32 trustedUid = currentUserId(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    static quint32 currentUserId();

    // The folder for the socket and its lock: runtimeDir when it is an absolute
    // path to a folder (not a link) of the owner with mode 0700; otherwise
    // <tempDir>/plumewick-<owner> (tempDir /tmp when it is not absolute),
    // created 0700 when missing, if it is such a folder. Nullopt when neither
    // is: another user got to the name first, and the process runs without the
    // hand-over rather than in a folder others can reach.
    [[nodiscard]] static std::optional<QString> privateFolder(const QString& runtimeDir,
                                                              const QString& tempDir, quint32 owner);

    // <private folder>/plumewick-<uid>.socket, for $XDG_RUNTIME_DIR and $TMPDIR.
    [[nodiscard]] static std::optional<QString> defaultServerPath();

    // Hands the launch to a running instance, or becomes the one. A socket
    // left behind by a crashed instance (nobody accepts on it) is taken over.
    // Alone: no hand-over could be made and listening was not safe (a relative
    // path, the start lock not had, a listener of another user on the name).
    Role start(const HandOver& launch);

    static QByteArray encode(const HandOver& handOver);
    // Empty for anything but a well-formed message naming a local file or a re-open.
    static std::optional<HandOver> decode(const QByteArray& message);

signals:
    void handedOver(const plumewick::HandOver& handOver);

private:
    enum class Delivery { Delivered, NobodyListening, UntrustedListener, Failed };

    Delivery send(const HandOver& launch);
    void accept();

    QString serverPath_;
    quint32 trustedUid_;
    QLocalServer* server_ = nullptr;
};

} // namespace plumewick
