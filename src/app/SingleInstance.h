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
// socket in the user's runtime directory that only the same user can reach;
// a later launch hands its file (or a re-open) over and exits.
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

    // serverPath: the socket's full path (see defaultServerPath()).
    explicit SingleInstance(QString serverPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // <runtime dir>/plumewick-<uid>.socket
    static QString defaultServerPath();

    // Hands the launch to a running instance, or becomes the one. A socket
    // left behind by a crashed instance (nobody accepts on it) is taken over.
    Role start(const HandOver& launch);

    static QByteArray encode(const HandOver& handOver);
    // Empty for anything but a well-formed message naming a local file or a re-open.
    static std::optional<HandOver> decode(const QByteArray& message);

signals:
    void handedOver(const plumewick::HandOver& handOver);

private:
    bool send(const HandOver& launch, bool* refused);
    void accept();

    QString serverPath_;
    QLocalServer* server_ = nullptr;
};

} // namespace plumewick
