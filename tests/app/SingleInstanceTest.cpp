#include "SingleInstance.h"

#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

using namespace plumewick;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<HandOver>)

namespace {

// A running InstanceProbe; its output is read line by line.
class Probe {
public:
    Probe(const QString& socketPath, const QStringList& extra = {}, const QString& runtimeDir = {}) {
        if (!runtimeDir.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"XDG_RUNTIME_DIR"_s, runtimeDir);
            process_.setProcessEnvironment(env);
        }
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(INSTANCE_PROBE), QStringList{socketPath} + extra);
    }
    ~Probe() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // The next line of output, or an empty string after the timeout.
    QString nextLine(int timeoutMs = 5000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!process_.canReadLine()) {
            if (deadline.hasExpired() || !process_.waitForReadyRead(int(deadline.remainingTime()))) {
                if (!process_.canReadLine()) {
                    return {};
                }
            }
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    // Nothing more within the time, without waiting for an exit.
    bool staysQuiet(int ms) { return !process_.waitForReadyRead(ms) && !process_.canReadLine(); }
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

void sendRaw(const QString& socketPath, const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    QVERIFY(socket.waitForConnected(2000));
    socket.write(bytes);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
    }
    socket.disconnectFromServer();
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void decodesOnlyWellFormedMessages_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<std::optional<HandOver>>("expected");
        const auto file = [](const char* path) {
            return std::optional(HandOver{QUrl::fromLocalFile(QString::fromUtf8(path))});
        };
        const std::optional<HandOver> rejected;

        QTest::newRow("re-open") << "reopen\n"_ba << std::optional(HandOver{});
        QTest::newRow("file") << "open file:///home/u/a.etxt\n"_ba << file("/home/u/a.etxt");
        QTest::newRow("escaped name")
            << "open file:///tmp/a%20b%0Ac%25.etxt\n"_ba << file("/tmp/a b\nc%.etxt");
        QTest::newRow("empty") << ""_ba << rejected;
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
        QTest::newRow("nul") << QByteArray("open file:///a\0b\n", 17) << rejected;
        QTest::newRow("too long") << "open file:///"_ba + QByteArray(SingleInstance::kMaxMessageSize, 'a') +
                                         "\n"_ba
                                  << rejected;
    }
    void decodesOnlyWellFormedMessages() {
        QFETCH(QByteArray, message);
        QFETCH(std::optional<HandOver>, expected);
        QCOMPARE(SingleInstance::decode(message), expected);
        if (expected) {
            QCOMPARE(SingleInstance::decode(SingleInstance::encode(*expected)), expected);
        }
    }

    void secondLaunchHandsOverAndExits() {
        QTemporaryDir dir;
        const QString socket = dir.filePath(u"instance.socket"_s);
        Probe primary(socket);
        QCOMPARE(primary.nextLine(), u"primary "_s + socket);

        Probe withFile(socket, {dir.filePath(u"my notes.etxt"_s)});
        QCOMPARE(withFile.nextLine(), u"handed over"_s);
        QCOMPARE(withFile.exitCode(), 0);
        QCOMPARE(primary.nextLine(), u"file "_s + dir.filePath(u"my notes.etxt"_s));

        Probe plain(socket);
        QCOMPARE(plain.exitCode(), 0);
        QCOMPARE(primary.nextLine(), u"reopen"_s);
    }

    void malformedMessagesAreIgnored() {
        QTemporaryDir dir;
        const QString socket = dir.filePath(u"instance.socket"_s);
        Probe primary(socket);
        QVERIFY(primary.nextLine().startsWith(u"primary"_s));

        sendRaw(socket, "open https://example.org/x.etxt\n"_ba);
        sendRaw(socket, "hello"_ba);
        sendRaw(socket, QByteArray(4 * SingleInstance::kMaxMessageSize, 'x'));
        sendRaw(socket, "open file:///kept.etxt\n"_ba);
        QCOMPARE(primary.nextLine(), u"file /kept.etxt"_s);
        QVERIFY(primary.staysQuiet(200));
    }

    void staleSocketOfCrashedInstanceIsTakenOver() {
        QTemporaryDir dir;
        const QString socket = dir.filePath(u"instance.socket"_s);
        {
            Probe crashed(socket);
            QVERIFY(crashed.nextLine().startsWith(u"primary"_s));
            crashed.crash();
        }
        QVERIFY2(QFile::exists(socket), "the crash should have left its socket behind");

        Probe next(socket);
        QCOMPARE(next.nextLine(), u"primary "_s + socket);
        Probe later(socket, {u"/x.etxt"_s});
        QCOMPARE(later.exitCode(), 0);
        QCOMPARE(next.nextLine(), u"file /x.etxt"_s);
    }

    void simultaneousLaunchesElectOnePrimary() {
        QTemporaryDir dir;
        const QString socket = dir.filePath(u"instance.socket"_s);
        std::vector<std::unique_ptr<Probe>> probes;
        for (int i = 0; i < 5; ++i) {
            probes.push_back(std::make_unique<Probe>(socket, QStringList{u"/f%1.etxt"_s.arg(i)}));
        }
        int primaries = 0;
        int handedOver = 0;
        for (auto& probe : probes) {
            const QString line = probe->nextLine();
            primaries += line.startsWith(u"primary"_s) ? 1 : 0;
            handedOver += line == u"handed over"_s ? 1 : 0;
        }
        QCOMPARE(primaries, 1);
        QCOMPARE(handedOver, 4);
    }

    void defaultSocketLivesInTheRuntimeDirectory() {
        QTemporaryDir runtime;
        QVERIFY(
            QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        Probe primary(u"-"_s, {}, runtime.path());
        const QString line = primary.nextLine();
        QVERIFY2(line.startsWith(u"primary "_s + runtime.path() + u"/plumewick-"_s), qPrintable(line));
        const QString socket = line.mid(8);
        QVERIFY(QFile::exists(socket));
        // Only the owner may connect.
        QCOMPARE(QFileInfo(socket).permissions() &
                     (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                 QFile::Permissions());

        Probe second(u"-"_s, {u"/y.etxt"_s}, runtime.path());
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(primary.nextLine(), u"file /y.etxt"_s);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
