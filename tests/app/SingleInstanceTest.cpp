// SPDX-License-Identifier: Apache-2.0
#include "SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace plumewick;
using namespace Qt::StringLiterals;

// Lets QTest carry the optional through addColumn and QFETCH. It stands outside the unnamed
// namespace because the macro specialises a Qt template at global scope.
Q_DECLARE_METATYPE(std::optional<HandOver>)

namespace {

// A user id nobody in these tests runs as. CI runs every process as root, so
// "another user" is played by trusting this one instead of our own.
constexpr quint32 kOtherUid = 4242;

// The folders a launch finds in its environment; an empty runtime folder
// leaves XDG_RUNTIME_DIR unset.
struct Folders {
    QString runtime;
    QString temp;
};

// A running InstanceProbe; its output is read line by line.
class Probe {
public:
    // Starts the process and returns without waiting for it, so several probes can run at once.
    // Callers synchronise through nextLine() or exitCode(). Without folders the child inherits the
    // test's environment.
    explicit Probe(const QStringList& arguments, const std::optional<Folders>& folders = {},
                   const QString& workingDirectory = {}) {
        if (folders) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Removed first and set again only when a folder is given, so the runtime folder of
            // whoever runs the tests never leaks into a probe.
            env.remove(u"XDG_RUNTIME_DIR"_s);
            if (!folders->runtime.isEmpty()) {
                env.insert(u"XDG_RUNTIME_DIR"_s, folders->runtime);
            }
            env.insert(u"TMPDIR"_s, folders->temp);
            process_.setProcessEnvironment(env);
        }
        if (!workingDirectory.isEmpty()) {
            process_.setWorkingDirectory(workingDirectory);
        }
        // Error output goes to the test's own log, which keeps the readable channel to the lines
        // the probe reports.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(INSTANCE_PROBE), arguments);
    }
    // A primary sits in its event loop until it is killed. Waiting afterwards makes sure it is
    // gone before the temporary folder declared ahead of it is removed.
    ~Probe() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // The next line of output, or an empty string after the timeout.
    QString nextLine(int timeoutMs = 5000) {
        // One deadline covers the whole call: output may arrive in pieces, and each further wait
        // gets only the time that remains.
        QDeadlineTimer deadline(timeoutMs);
        while (!process_.canReadLine()) {
            if (deadline.hasExpired() || !process_.waitForReadyRead(int(deadline.remainingTime()))) {
                // A failed wait can also mean that the process has exited, so a complete line
                // already in the buffer is still returned.
                if (!process_.canReadLine()) {
                    return {};
                }
            }
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    // Nothing more within the time, without waiting for an exit.
    bool staysQuiet(int ms) { return !process_.waitForReadyRead(ms) && !process_.canReadLine(); }
    // A crash gives -1, which can't be confused with the probe's own codes 0, 1 and 2. Code 0
    // stands for a launch handed over; a primary stays in its event loop.
    int exitCode() {
        process_.waitForFinished(5000);
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    void crash() {
        process_.kill(); // SIGKILL: no chance to remove the socket
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

// Plays a client by hand, bypassing SingleInstance::encode(), so a test can put any bytes on the
// socket. A failed QVERIFY here leaves only this helper, though it still marks the running test as
// failed.
void sendRaw(const QString& socketPath, const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    QVERIFY(socket.waitForConnected(2000));
    socket.write(bytes);
    // Writes until the buffer is empty, or until a wait fails. The outcome isn't asserted, since a
    // receiver may close the connection before it has read an oversized message.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
    }
    socket.disconnectFromServer();
}

// Spells out the default socket's file name independently of the class under test: user 1000 gives
// plumewick-1000.socket.
QString socketName() {
    return u"plumewick-%1.socket"_s.arg(SingleInstance::currentUserId());
}

// Uses lstat, so a link is described as itself and not by its target. The result includes the file
// type bits, which is why callers mask it; an entry that can't be examined gives 0.
mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode : 0;
}

// Makes the entry at path what a row of the folder table names.
void makeEntry(const QString& path, const QString& kind, const QString& linkTarget) {
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("absent")) {
        return;
    }
    if (kind == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        return;
    }
    if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(linkTarget, path));
        return;
    }
    QCOMPARE(::mkdir(name.constData(), 0700), 0);
    // "0700" and "foreign" both end up as 0700, so a foreign folder differs from an acceptable one
    // by its owner alone.
    const mode_t mode = kind == QLatin1String("0755") ? 0755 : kind == QLatin1String("0711") ? 0711 : 0700;
    // mkdir's mode is reduced by the umask, and under 077 a requested 0755 would become 0700.
    // chmod sets exactly the bits that the row names.
    QCOMPARE(::chmod(name.constData(), mode), 0);
    if (kind == QLatin1String("foreign")) {
        QCOMPARE(::chown(name.constData(), kOtherUid, kOtherUid), 0);
    }
}

} // namespace

// Message decoding and the choice of folder are tested by direct calls. The other tests start real
// InstanceProbe processes and judge them by their output lines and exit codes, since an election
// between launches needs separate processes. Each of those tests makes its own temporary folder,
// so sockets and locks don't carry over from one to the next.
class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void decodesOnlyWellFormedMessages_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<std::optional<HandOver>>("expected");
        const auto file = [](const char* path) {
            return std::optional(HandOver{QUrl::fromLocalFile(QString::fromUtf8(path))});
        };
        // Not the same as HandOver{}: no value means the message is refused, while a HandOver
        // without a file is a valid request to re-open.
        const std::optional<HandOver> rejected;

        QTest::newRow("re-open") << "reopen\n"_ba << std::optional(HandOver{});
        QTest::newRow("file") << "open file:///home/u/a.etxt\n"_ba << file("/home/u/a.etxt");
        // On the wire %20 is a space, %0A a newline and %25 a percent sign. An escaped newline is
        // part of the name and doesn't end the message.
        QTest::newRow("escaped name")
            << "open file:///tmp/a%20b%0Ac%25.etxt\n"_ba << file("/tmp/a b\nc%.etxt");
        QTest::newRow("empty") << ""_ba << rejected;
        // The closing newline is required, so a message cut off in transit is refused even when
        // its beginning reads as a valid command.
        QTest::newRow("no newline") << "reopen"_ba << rejected;
        QTest::newRow("two lines") << "reopen\nreopen\n"_ba << rejected;
        QTest::newRow("two files") << "open file:///a\nopen file:///b\n"_ba << rejected;
        QTest::newRow("unknown verb") << "OPEN file:///a\n"_ba << rejected;
        QTest::newRow("remote url") << "open https://example.org/a.etxt\n"_ba << rejected;
        QTest::newRow("file on a host") << "open file://server/a.etxt\n"_ba << rejected;
        QTest::newRow("with query") << "open file:///a.etxt?x=1\n"_ba << rejected;
        QTest::newRow("relative") << "open a.etxt\n"_ba << rejected;
        QTest::newRow("raw space") << "open file:///a b.etxt\n"_ba << rejected;
        QTest::newRow("raw byte") << "open file:///a\xff.etxt\n"_ba << rejected;
        // The length is given because a plain C string would end at the NUL: 14 bytes up to the
        // "a", then the NUL, "b" and the newline make 17.
        QTest::newRow("nul") << QByteArray("open file:///a\0b\n", 17) << rejected;
        // The prefix takes 13 bytes and the newline one, so this is 14 bytes over kMaxMessageSize.
        // The text is otherwise well formed, which leaves its length as the only reason to refuse
        // it.
        QTest::newRow("too long") << "open file:///"_ba + QByteArray(SingleInstance::kMaxMessageSize, 'a') +
                                         "\n"_ba
                                  << rejected;
    }
    void decodesOnlyWellFormedMessages() {
        QFETCH(QByteArray, message);
        QFETCH(std::optional<HandOver>, expected);
        QCOMPARE(SingleInstance::decode(message), expected);
        if (expected) {
            // The round trip compares decoded values and not bytes, so encode() may choose another
            // spelling of the same URL.
            QCOMPARE(SingleInstance::decode(SingleInstance::encode(*expected)), expected);
        }
    }

    // The socket and its lock live only in a folder nobody else can reach: the
    // runtime folder when it is the user's own and private, else one made for
    // the purpose, else none (no hand-over at all).
    void privateFolderIsOnlyEverTheUsersOwn_data() {
        QTest::addColumn<QString>("runtime");  // what XDG_RUNTIME_DIR names
        QTest::addColumn<QString>("fallback"); // what <temp>/plumewick-<uid> is beforehand
        QTest::addColumn<QString>("expected"); // runtime, fallback or none
        QTest::newRow("private runtime folder") << u"0700"_s << u"absent"_s << u"runtime"_s;
        QTest::newRow("unset") << u"unset"_s << u"absent"_s << u"fallback"_s;
        QTest::newRow("relative") << u"relative"_s << u"absent"_s << u"fallback"_s;
        QTest::newRow("missing") << u"absent"_s << u"absent"_s << u"fallback"_s;
        QTest::newRow("a regular file") << u"file"_s << u"absent"_s << u"fallback"_s;
        QTest::newRow("mode 0755") << u"0755"_s << u"absent"_s << u"fallback"_s;
        // Others can't list a 0711 folder but can still reach an entry whose name they know, so
        // the execute bits alone rule it out.
        QTest::newRow("mode 0711") << u"0711"_s << u"absent"_s << u"fallback"_s;
        QTest::newRow("a link to a private folder") << u"link"_s << u"absent"_s << u"fallback"_s;
        QTest::newRow("another user's") << u"foreign"_s << u"absent"_s << u"fallback"_s;
        QTest::newRow("fallback made before") << u"unset"_s << u"0700"_s << u"fallback"_s;
        // From here on the fallback exists but doesn't qualify. The expected answer is no folder
        // at all: neither a repaired one nor another name.
        QTest::newRow("fallback open to others") << u"unset"_s << u"0755"_s << u"none"_s;
        QTest::newRow("fallback squatted by another user") << u"unset"_s << u"foreign"_s << u"none"_s;
        QTest::newRow("fallback squatted by a link") << u"unset"_s << u"link"_s << u"none"_s;
        QTest::newRow("fallback squatted by a file") << u"unset"_s << u"file"_s << u"none"_s;
    }
    void privateFolderIsOnlyEverTheUsersOwn() {
        QFETCH(QString, runtime);
        QFETCH(QString, fallback);
        QFETCH(QString, expected);
        if ((runtime == QLatin1String("foreign") || fallback == QLatin1String("foreign")) &&
            ::geteuid() != 0) {
            QSKIP("only root can make a folder another user's");
        }
        QTemporaryDir root;
        // A private folder of the user's own, used as the link target. Code that followed the link
        // would find nothing wrong with it, so those rows fail only if the link itself goes
        // unnoticed.
        const QString elsewhere = root.filePath(u"elsewhere"_s);
        QCOMPARE(::mkdir(QFile::encodeName(elsewhere).constData(), 0700), 0);
        QVERIFY(QDir(root.path()).mkdir(u"tmp"_s));
        const QString temp = root.filePath(u"tmp"_s);
        const QString own = QDir(temp).filePath(u"plumewick-%1"_s.arg(SingleInstance::currentUserId()));

        QString runtimeDir = root.filePath(u"runtime"_s);
        if (runtime == QLatin1String("unset")) {
            // An empty string is how this direct call expresses an unset XDG_RUNTIME_DIR.
            runtimeDir.clear();
        } else if (runtime == QLatin1String("relative")) {
            runtimeDir = u"runtime"_s;
            QVERIFY(QDir(root.path()).mkdir(runtimeDir));
        } else {
            makeEntry(runtimeDir, runtime, elsewhere);
        }
        makeEntry(own, fallback, elsewhere);
        // The checks in makeEntry() return only from makeEntry(), so the test has to stop here
        // itself when the setup failed.
        if (QTest::currentTestFailed()) {
            return;
        }

        const std::optional<QString> folder =
            SingleInstance::privateFolder(runtimeDir, temp, SingleInstance::currentUserId());
        if (expected == QLatin1String("none")) {
            QCOMPARE(folder, std::nullopt);
            return;
        }
        QCOMPARE(folder, std::optional(expected == QLatin1String("runtime") ? runtimeDir : own));
        // Holds for a folder found as well as for one just made; the mask removes the file type
        // bits that modeOf() includes.
        QCOMPARE(modeOf(*folder) & 07777, mode_t(0700));
        // The fallback may be created only when it is used: with a private runtime folder, nothing
        // may appear in the temporary folder.
        QCOMPARE(QFile::exists(own), expected == QLatin1String("fallback"));
    }

    void secondLaunchHandsOverAndExits() {
        QTemporaryDir dir;
        const QString socket = dir.filePath(u"instance.socket"_s);
        Probe primary({socket});
        // Waiting for this line is also what orders the launches: the probe prints it after
        // start() has returned, so the next launch finds a primary in place.
        QCOMPARE(primary.nextLine(), u"primary "_s + socket);

        // The file doesn't exist and needn't, as only its path is handed over. The space in its
        // name has to survive encoding and decoding.
        Probe withFile({socket, dir.filePath(u"my notes.etxt"_s)});
        QCOMPARE(withFile.nextLine(), u"handed over"_s);
        QCOMPARE(withFile.exitCode(), 0);
        QCOMPARE(primary.nextLine(), u"file "_s + dir.filePath(u"my notes.etxt"_s));

        // Without a file argument the launch carries an empty HandOver, which the primary reports
        // as "reopen".
        Probe plain({socket});
        QCOMPARE(plain.exitCode(), 0);
        QCOMPARE(primary.nextLine(), u"reopen"_s);
    }

    void malformedMessagesAreIgnored() {
        QTemporaryDir dir;
        const QString socket = dir.filePath(u"instance.socket"_s);
        Probe primary({socket});
        QVERIFY(primary.nextLine().startsWith(u"primary"_s));

        sendRaw(socket, "open https://example.org/x.etxt\n"_ba);
        sendRaw(socket, "hello"_ba);
        // Four times the limit, with no newline anywhere: the primary has to give up on the
        // connection and still serve the next one.
        sendRaw(socket, QByteArray(4 * SingleInstance::kMaxMessageSize, 'x'));
        // A valid message comes last to show that the primary is still working. Had one of the
        // earlier three been accepted, its line would most likely be read first, or break the
        // silence checked below.
        sendRaw(socket, "open file:///kept.etxt\n"_ba);
        QCOMPARE(primary.nextLine(), u"file /kept.etxt"_s);
        QVERIFY(primary.staysQuiet(200));
    }

    void staleSocketOfCrashedInstanceIsTakenOver() {
        QTemporaryDir dir;
        const QString socket = dir.filePath(u"instance.socket"_s);
        {
            Probe crashed({socket});
            QVERIFY(crashed.nextLine().startsWith(u"primary"_s));
            crashed.crash();
        }
        // Guards the premise: if no socket were left behind, the next launch would become primary
        // without having to take anything over.
        QVERIFY2(QFile::exists(socket), "the crash should have left its socket behind");

        Probe next({socket});
        QCOMPARE(next.nextLine(), u"primary "_s + socket);
        // Shows that the new primary really listens on the path, and doesn't merely report the
        // role.
        Probe later({socket, u"/x.etxt"_s});
        QCOMPARE(later.exitCode(), 0);
        QCOMPARE(next.nextLine(), u"file /x.etxt"_s);
    }

    void simultaneousLaunchesElectOnePrimary() {
        QTemporaryDir dir;
        const QString socket = dir.filePath(u"instance.socket"_s);
        std::vector<std::unique_ptr<Probe>> probes;
        for (int i = 0; i < 5; ++i) {
            // All five are started before any output is read, so their launches overlap and
            // compete for the same socket.
            probes.push_back(std::make_unique<Probe>(QStringList{socket, u"/f%1.etxt"_s.arg(i)}));
        }
        int primaries = 0;
        int handedOver = 0;
        // The vector keeps all the probes alive during the count, so the primary stays available
        // to launches that finish later.
        for (auto& probe : probes) {
            const QString line = probe->nextLine();
            primaries += line.startsWith(u"primary"_s) ? 1 : 0;
            handedOver += line == u"handed over"_s ? 1 : 0;
        }
        QCOMPARE(primaries, 1);
        // One primary and four hand-overs account for all five, so a single probe that reports
        // "alone" or times out fails the test.
        QCOMPARE(handedOver, 4);
    }

    void defaultSocketLivesInThePrivateFolder_data() {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<bool>("inRuntime");
        QTest::newRow("private runtime folder") << u"0700"_s << true;
        QTest::newRow("runtime folder unset") << u"unset"_s << false;
        QTest::newRow("runtime folder others can read") << u"0755"_s << false;
    }
    void defaultSocketLivesInThePrivateFolder() {
        QFETCH(QString, runtime);
        QFETCH(bool, inRuntime);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir(u"tmp"_s));
        Folders folders{root.filePath(u"runtime"_s), root.filePath(u"tmp"_s)};
        if (runtime == QLatin1String("unset")) {
            folders.runtime.clear();
        } else {
            makeEntry(folders.runtime, runtime, {});
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        // Worked out here from the rule and not by asking SingleInstance. For user 1000 without a
        // usable runtime folder, the socket is <temp>/plumewick-1000/plumewick-1000.socket.
        const QString folder =
            inRuntime ? folders.runtime
                      : QDir(folders.temp).filePath(u"plumewick-%1"_s.arg(SingleInstance::currentUserId()));

        Probe primary({u"-"_s}, folders);
        QCOMPARE(primary.nextLine(), u"primary "_s + QDir(folder).filePath(socketName()));
        QCOMPARE(modeOf(folder) & 07777, mode_t(0700));
        // Only the owner may connect, as well.
        QCOMPARE(modeOf(QDir(folder).filePath(socketName())) & 077, mode_t(0));

        // Given the same environment but no path, this launch has to arrive at the same socket by
        // itself in order to find the primary.
        Probe second({u"-"_s, u"/y.etxt"_s}, folders);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(primary.nextLine(), u"file /y.etxt"_s);
    }

    void withoutAPrivateFolderThereIsNoHandOver() {
        QTemporaryDir root;
        const QString squatted = root.filePath(u"plumewick-%1"_s.arg(SingleInstance::currentUserId()));
        QCOMPARE(::mkdir(QFile::encodeName(squatted).constData(), 0700), 0);
        // Opened to everyone with chmod, since the umask would limit what mkdir can grant. The
        // fallback name is now taken by a folder that doesn't qualify.
        QCOMPARE(::chmod(QFile::encodeName(squatted).constData(), 0777), 0);
        // The runtime folder is left empty and the temporary folder is the root itself, so the
        // folder made above is the only candidate.
        Probe launch({u"-"_s, u"/y.etxt"_s}, Folders{{}, root.path()});
        QCOMPARE(launch.nextLine(), u"no private folder"_s);
        QCOMPARE(QDir(squatted).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // The lock used to land in whatever folder the launch ran in.
    void aRelativeSocketPathIsRefused() {
        QTemporaryDir cwd;
        // The probe runs in an empty folder, so a lock file created relative to it would show up
        // in the listing below.
        Probe launch({u"instance.socket"_s}, {}, cwd.path());
        QCOMPARE(launch.nextLine(), u"alone"_s);
        QCOMPARE(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Without the start lock another launch may be about to listen: listening
    // too would replace its socket.
    void aLaunchWithoutTheStartLockDoesNotListen() {
        QTemporaryDir dir;
        const QString socket = dir.filePath(u"instance.socket"_s);
        // The name has to match the lock that SingleInstance takes next to its socket; under
        // another name, holding it would block nothing.
        QLockFile held(socket + u".lock"_s);
        QVERIFY(held.tryLock(0));
        Probe launch({socket});
        // Allows twice the usual time, as a launch may wait for the lock before it gives up.
        QCOMPARE(launch.nextLine(10000), u"alone"_s);
        QVERIFY(!QFile::exists(socket));
    }

    // Someone else's listener on the name is never told a path, and not replaced.
    void aListenerOfAnotherUserIsNotHandedTo() {
        QTemporaryDir dir;
        const QString socket = dir.filePath(u"instance.socket"_s);
        Probe squatter({socket});
        QVERIFY(squatter.nextLine().startsWith(u"primary"_s));

        // Both probes really run as the same user. Trusting kOtherUid makes this one regard the
        // listener as a stranger's, so the test needs no second account.
        Probe victim({u"--trust-uid"_s, QString::number(kOtherUid), socket, u"/home/u/secret plans.etxt"_s});
        QCOMPARE(victim.nextLine(), u"alone"_s);
        QVERIFY2(squatter.staysQuiet(300), "the path reached a listener of another user");
        // A launch with the usual trust still reaches the first listener, which shows that its
        // socket wasn't replaced. Its path being the next line also confirms that the refused
        // launch's path never arrived.
        Probe later({socket, u"/x.etxt"_s});
        QCOMPARE(later.exitCode(), 0);
        QCOMPARE(squatter.nextLine(), u"file /x.etxt"_s);
    }

    // A connection of another user is dropped unread, whatever the socket's mode.
    void aPeerOfAnotherUserIsDropped() {
        QTemporaryDir dir;
        const QString socket = dir.filePath(u"instance.socket"_s);
        // The roles are reversed here: the primary trusts only kOtherUid, so each connection made
        // by this test comes from a user it doesn't accept.
        Probe primary({u"--trust-uid"_s, QString::number(kOtherUid), socket});
        QVERIFY(primary.nextLine().startsWith(u"primary"_s));
        // Opens the socket to everyone, so that the refusal has to come from the check of the
        // peer's user id and not from file permissions.
        QCOMPARE(::chmod(QFile::encodeName(socket).constData(), 0777), 0);

        sendRaw(socket, "open file:///planted.etxt\n"_ba);
        // This sender trusts its own user id, which is also the listener's, so it hands over and
        // exits with 0. The drop happens on the primary's side and the sender isn't told.
        Probe sender({socket, u"/also planted.etxt"_s});
        QCOMPARE(sender.exitCode(), 0);
        QVERIFY2(primary.staysQuiet(300), "a hand-over from another user was taken");
    }
};

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
