// SPDX-License-Identifier: Apache-2.0
// Reading and writing .etxt files: texts come back exactly, only regular files
// of a bounded size are read, a write that fails at any point (the disk, the
// heap, the codec) leaves the old file as it was, and written files get the
// permissions they should.
#include "EncryptedFile.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

using namespace plumewick;
using namespace plumewick::test;

namespace {

// Both texts are 20 characters long and have to stay equal in length: two tests below compare the
// size of a file made from one with a file made from the other.
const QString kOld = QStringLiteral("old text, still here");
const QString kNew = QStringLiteral("new text, not landed");

// Hidden entries are listed too, so a leftover temporary file shows up even if its name starts
// with a dot. Sorting by name makes the list comparable to a fixed one.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The descriptors this process holds: a failure path that forgets to close one
// shows up here.
int openDescriptors() {
    // Reading the folder may itself take a descriptor that gets counted, so the number means
    // something only when compared with another call of this function.
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

mode_t modeOf(const QString& path) {
    // lstat reports on a link itself rather than on its target. A path that cannot be examined
    // gives 0, which no row of the permissions test expects.
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode : 0;
}

// Restores the umask a test changed.
struct UmaskScope {
    // umask() returns the mask it replaces, so setting the new one also yields the value to
    // restore. The mask belongs to the whole process, and a failing QCOMPARE returns early from
    // the test; the destructor puts the mask back on that way out too.
    mode_t before;
    explicit UmaskScope(mode_t mask)
        : before(::umask(mask)) {}
    ~UmaskScope() { ::umask(before); }
};

// Fails the allocating step with the given index (counted from 0) the way an
// exhausted heap does; counts the steps it saw.
struct FailingHeap {
    int failAt;
    // Shared with the function probe() returns, so the test can read the count here after that
    // function has been handed to the seams.
    std::shared_ptr<int> seen = std::make_shared<int>(0);
    std::function<void()> probe() const {
        // Both members are captured by value, so the probe does not depend on this object's
        // lifetime.
        return [failAt = failAt, seen = seen] {
            // The count goes up before the throw. With failAt 2, calls 0 and 1 pass, the third
            // throws and leaves the count at 3. A count that ends at or below failAt therefore
            // means the failure was never triggered.
            if ((*seen)++ == failAt)
                throw std::bad_alloc();
        };
    }
};

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name plus
// "_data" if there is one, and calls init() before each of those runs.
class EncryptedFileTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder_;
    // Names a file that does not exist after init(); a test that needs an old file writes it
    // first.
    QString path_;

private slots:
    void init() {
        // Replacing the pointer destroys the previous folder with its contents, so no row sees
        // files from an earlier one.
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        path_ = folder_->filePath(QStringLiteral("doc.etxt"));
    }

    void textsComeBackExactly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("password");
        // A null QString compares equal to an empty one, so this row passes whichever of the two
        // comes back.
        QTest::newRow("empty text") << QString() << QStringLiteral("pw");
        // A decoder may take a leading U+FEFF for an encoding mark and drop it; here it is part of
        // the text and has to survive.
        QTest::newRow("leading byte-order mark")
            << QStringLiteral("\uFEFFbegins with a BOM") << QStringLiteral("pw");
        QTest::newRow("only a byte-order mark") << QStringLiteral("\uFEFF") << QStringLiteral("pw");
        // U+1F510 takes two UTF-16 units, and the CRLF would change under any newline translation.
        QTest::newRow("outside the BMP, CRLF")
            << QStringLiteral("caf\u00e9 \U0001F510\r\nline") << QStringLiteral("pw");
        QTest::newRow("non-ASCII password") << QStringLiteral("text") << QStringLiteral("p\u00e4ss \u5bc6");
        QTest::newRow("empty password") << QStringLiteral("text") << QString();
        // Above the compression threshold of the file layer.
        QTest::newRow("large") << QStringLiteral("line of Markdown\n").repeated(4000) << QStringLiteral("pw");
    }

    void textsComeBackExactly() {
        QFETCH(QString, text);
        QFETCH(QString, password);
        const std::optional<document::FileIdentity> written =
            document::writeEncryptedFile(path_, text, password);
        QVERIFY(written.has_value());
        // The identity the save reports must be the one found at the path afterwards, not that of
        // the file it replaced.
        QCOMPARE(document::identityAt(path_), written);
        const document::OpenOutcome opened = document::openEncryptedFile(path_, password);
        QVERIFY(opened.document.has_value());
        QCOMPARE(opened.document->text.size(), text.size());
        QCOMPARE(opened.document->text, text);
        QVERIFY(opened.document->file.isUnchangedOnDisk());
        // Appending a character gives a wrong password in every row, including the one whose
        // password is empty.
        QVERIFY(!document::readEncryptedFile(path_, password + QStringLiteral("x")).has_value());
    }

    void faultsLeaveTheOldFile_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("unnamed");
        const char* const faults[] = {
            "disk full before the first byte",
            "disk full after one byte",
            "disk full half way",
            "write error half way",
            "disk full one byte short",
            "sync fails",
            "encoding damaged",
        };
        // Each fault runs once per kind of temporary file. The test picks its seam by matching the
        // start and end of these strings, so rewording one can silently select a different fault.
        for (const char* fault : faults) {
            QTest::addRow("%s, unnamed temporary", fault) << QString::fromLatin1(fault) << true;
            QTest::addRow("%s, named temporary", fault) << QString::fromLatin1(fault) << false;
        }
    }

    void faultsLeaveTheOldFile() {
        QFETCH(QString, fault);
        QFETCH(bool, unnamed);
        QVERIFY(document::writeEncryptedFile(path_, kOld, QStringLiteral("pw")));
        const QByteArray before = bytesOfFile(path_);
        // Both texts have one length, so the new file is as long as the old one.
        QCOMPARE(kNew.size(), kOld.size());
        const qint64 size = before.size();

        document::FileSeams seams;
        seams.unnamedTemporaryFiles = unnamed;
        if (fault.startsWith(QLatin1String("disk full")) || fault.startsWith(QLatin1String("write error"))) {
            // For a file of 400 bytes the budgets are 0, 1, 399 and 200. The last is the fallback
            // and serves both "half way" rows. "One byte short" ends in "short", so it does not
            // match the "one byte" case.
            const qint64 budget = fault.endsWith(QLatin1String("first byte")) ? 0
                                  : fault.endsWith(QLatin1String("one byte")) ? 1
                                  : fault.endsWith(QLatin1String("short"))    ? size - 1
                                                                              : size / 2;
            seams.writeChunk = diskFullAfter(budget, fault.startsWith(QLatin1String("write error")));
        } else if (fault == QLatin1String("sync fails")) {
            seams.syncFile = [](int) {
                return false;
            };
        } else {
            // One Base64 character changed: still well-formed, but no longer the text.
            seams.encoded = [](std::span<std::uint8_t> bytes) {
                // The bytes are changed in place and nothing else reports an error, so the save
                // can fail here only by checking what it is about to store.
                bytes[bytes.size() / 2] ^= 0x01;
            };
        }

        // Counted after the setup and right before the failing save, so any difference comes from
        // that save alone.
        const int descriptors = openDescriptors();
        QVERIFY(!document::writeEncryptedFile(path_, kNew, QStringLiteral("pw"), seams));
        QCOMPARE(openDescriptors(), descriptors);
        QCOMPARE(bytesOfFile(path_), before);
        // The folder must hold the old file and nothing else: a failed save also has to clean up
        // its temporary file.
        QCOMPARE(entriesOf(folder_->path()), QStringList({QStringLiteral("doc.etxt")}));
        QCOMPARE(document::readEncryptedFile(path_, QStringLiteral("pw")), std::optional<QString>(kOld));
    }

    // The order that makes a save survive a power cut: every byte on the disk
    // before the new file takes the name, the name on the disk after.
    void syncsTheFileBeforeTheRenameAndTheFolderAfter() {
        QVERIFY(document::writeEncryptedFile(path_, kOld, QStringLiteral("pw")));
        const QByteArray before = bytesOfFile(path_);
        QStringList events;
        document::FileSeams seams;
        seams.syncFile = [&](int fd) {
            struct stat status {};
            // The new file's final size is known in advance because kOld and kNew are equally
            // long; a smaller size would mean the sync came before the last write.
            const bool complete = ::fstat(fd, &status) == 0 && status.st_size == before.size();
            events << QStringLiteral("file synced: %1, old file in place: %2")
                          .arg(complete ? QStringLiteral("complete") : QStringLiteral("partial"),
                               bytesOfFile(path_) == before ? QStringLiteral("yes") : QStringLiteral("no"));
            // The real sync still runs and its result is passed on, so the save continues as
            // usual.
            return ::fsync(fd) == 0;
        };
        seams.syncFolder = [&](int) {
            events << QStringLiteral("folder synced: new file in place: %1")
                          .arg(bytesOfFile(path_) != before ? QStringLiteral("yes") : QStringLiteral("no"));
        };
        QVERIFY(document::writeEncryptedFile(path_, kNew, QStringLiteral("pw"), seams));
        // Comparing the whole list checks the order and also that each sync happened exactly once.
        QCOMPARE(events, QStringList({QStringLiteral("file synced: complete, old file in place: yes"),
                                      QStringLiteral("folder synced: new file in place: yes")}));
        QCOMPARE(document::readEncryptedFile(path_, QStringLiteral("pw")), std::optional<QString>(kNew));
    }

    // Every allocating step of an open and of a save, failed in turn, until
    // the operation gets through.
    void runningOutOfMemoryIsAFailure() {
        QVERIFY(document::writeEncryptedFile(path_, kOld, QStringLiteral("pw")));
        const QByteArray before = bytesOfFile(path_);
        const int descriptors = openDescriptors();

        // If an open has five allocating steps, rounds 0 to 4 each fail one of them, and round 5
        // sees only five calls, so nothing throws and the loop ends. The number of steps need not
        // be known here.
        for (int step = 0;; ++step) {
            FailingHeap heap{step};
            document::FileSeams seams;
            seams.allocating = heap.probe();
            const document::OpenOutcome opened =
                document::openEncryptedFile(path_, QStringLiteral("pw"), seams);
            if (*heap.seen <= step) {
                QVERIFY2(opened.document.has_value(), "an open that met no failure must succeed");
                // Guards against a loop that ends at once because the probe is hardly ever called,
                // which would leave the failure paths untested.
                QVERIFY2(step >= 3, "the open should allocate at several steps");
                break;
            }
            QVERIFY2(!opened.document.has_value(), qPrintable(QStringLiteral("open, step %1").arg(step)));
            // The exception must not escape; it has to arrive as an ordinary failure result.
            QCOMPARE(opened.failure, document::OpenFailure::Unreadable);
        }
        for (int step = 0;; ++step) {
            FailingHeap heap{step};
            document::FileSeams seams;
            seams.allocating = heap.probe();
            const bool written =
                document::writeEncryptedFile(path_, kNew, QStringLiteral("pw"), seams).has_value();
            if (*heap.seen <= step) {
                QVERIFY2(written, "a save that met no failure must succeed");
                QVERIFY2(step >= 3, "the save should allocate at several steps");
                break;
            }
            QVERIFY2(!written, qPrintable(QStringLiteral("save, step %1").arg(step)));
            // Checked only in rounds that failed. The last round succeeds and replaces the old
            // file, so these comparisons have to stay below the break.
            QCOMPARE(bytesOfFile(path_), before);
            QCOMPARE(entriesOf(folder_->path()), QStringList({QStringLiteral("doc.etxt")}));
        }
        // Covers all rounds of both loops, so a descriptor leaked at any single step is enough to
        // fail.
        QCOMPARE(openDescriptors(), descriptors);
    }

    void sizeIsBoundedBeforeReading_data() {
        QTest::addColumn<qint64>("margin"); // bound minus the file's size
        // The bound is inclusive: a file exactly as large as the limit still opens.
        QTest::addColumn<bool>("opens");
        QTest::newRow("one above the file") << qint64(1) << true;
        QTest::newRow("at the file") << qint64(0) << true;
        QTest::newRow("one below the file") << qint64(-1) << false;
    }

    void sizeIsBoundedBeforeReading() {
        QFETCH(qint64, margin);
        QFETCH(bool, opens);
        QVERIFY(document::writeEncryptedFile(path_, kOld, QStringLiteral("pw")));
        document::FileSeams seams;
        seams.maxFileSize = QFileInfo(path_).size() + margin;
        int allocations = 0;
        seams.allocating = [&allocations] {
            ++allocations;
        };
        const document::OpenOutcome opened = document::openEncryptedFile(path_, QStringLiteral("pw"), seams);
        QCOMPARE(opened.document.has_value(), opens);
        if (!opens) {
            QCOMPARE(opened.failure, document::OpenFailure::TooLarge);
            // Zero calls show that the size was refused before the first allocating step, so an
            // oversized file costs no memory.
            QCOMPARE(allocations, 0);
        }
    }

    void newAndReplacedFilesGetTheirPermissions_data() {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("oldMode"); // -1: no file yet
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("unnamed");
        for (const bool unnamed : {true, false}) {
            const char* kind = unnamed ? "unnamed" : "named";
            // A new file is readable and writable by its owner only, whatever the umask says.
            QTest::addRow("new, umask 022, %s", kind) << 022 << -1 << 0600 << unnamed;
            QTest::addRow("new, umask 0, %s", kind) << 0 << -1 << 0600 << unnamed;
            // The creation mode alone would give 0400.
            QTest::addRow("new, umask 0277, %s", kind) << 0277 << -1 << 0600 << unnamed;
            QTest::addRow("replacing 0640, %s", kind) << 022 << 0640 << 0640 << unnamed;
            // Creating the file with mode 0604 under this mask would give 0600, so the old mode
            // has to be set explicitly.
            QTest::addRow("replacing 0604 under umask 077, %s", kind) << 077 << 0604 << 0604 << unnamed;
            QTest::addRow("replacing 04755: no set-id bit, %s", kind) << 022 << 04755 << 0755 << unnamed;
        }
    }

    void newAndReplacedFilesGetTheirPermissions() {
        QFETCH(int, mask);
        QFETCH(int, oldMode);
        QFETCH(int, expected);
        QFETCH(bool, unnamed);
        // The old file is prepared before the umask changes, and chmod ignores the umask, so it
        // has exactly the mode the row asks for.
        if (oldMode >= 0) {
            QVERIFY(document::writeEncryptedFile(path_, kOld, QStringLiteral("pw")));
            QCOMPARE(::chmod(QFile::encodeName(path_).constData(), mode_t(oldMode)), 0);
        }
        document::FileSeams seams;
        seams.unnamedTemporaryFiles = unnamed;
        const UmaskScope umaskScope{mode_t(mask)};
        QVERIFY(document::writeEncryptedFile(path_, kNew, QStringLiteral("pw"), seams));
        // The mask 07777 drops the file type but keeps the set-id bits, so a surviving 04000 would
        // be noticed.
        QCOMPARE(modeOf(path_) & 07777, mode_t(expected));
    }

    void ownerAndGroupAreKeptWhereAllowed_data() {
        QTest::addColumn<QString>("allowed"); // what the process may change
        QTest::addColumn<int>("expected");
        QTest::newRow("owner and group (root)") << QStringLiteral("both") << 0660;
        QTest::newRow("group only (a member)") << QStringLiteral("group") << 0660;
        // The group's bits would otherwise reach the saver's own group.
        QTest::newRow("neither") << QStringLiteral("neither") << 0600;
    }

    void ownerAndGroupAreKeptWhereAllowed() {
        QFETCH(QString, allowed);
        QFETCH(int, expected);
        const QByteArray name = QFile::encodeName(path_);
        QVERIFY(document::writeEncryptedFile(path_, kOld, QStringLiteral("pw")));
        QCOMPARE(::chmod(name.constData(), 0660), 0);
        document::FileSeams seams;
        if (allowed == QLatin1String("both")) {
            // Only this row changes real ownership; the other two simulate the answer through a
            // seam and run as any user.
            if (::geteuid() != 0)
                QSKIP("only root may give a file to another owner");
            QCOMPARE(::chown(name.constData(), 4242, 4343), 0);
        } else {
            const bool groupOnly = allowed == QLatin1String("group");
            // A uid of -1 means "leave the owner alone", as with chown. The group row thus refuses
            // any attempt to change the owner and accepts one for the group only; the "neither"
            // row refuses both.
            seams.changeOwner = [groupOnly](int, quint32 uid, quint32) {
                return groupOnly && uid == quint32(-1);
            };
        }
        struct stat old {};
        QCOMPARE(::stat(name.constData(), &old), 0);

        QVERIFY(document::writeEncryptedFile(path_, kNew, QStringLiteral("pw"), seams));
        struct stat now {};
        QCOMPARE(::stat(name.constData(), &now), 0);
        QCOMPARE(now.st_mode & 07777, mode_t(expected));
        // In the other rows the seam only reports a result without changing anything, so there
        // only the mode is compared.
        if (allowed == QLatin1String("both")) {
            QCOMPARE(now.st_uid, old.st_uid);
            QCOMPARE(now.st_gid, old.st_gid);
        }
    }

    void aLinkAtThePathIsReplacedNotFollowed() {
        const QString target = folder_->filePath(QStringLiteral("elsewhere"));
        QVERIFY(writeFixture(target, kOld, QStringLiteral("pw")));
        const QByteArray targetBytes = bytesOfFile(target);
        QVERIFY(QFile::link(target, path_));

        QVERIFY(document::writeEncryptedFile(path_, kNew, QStringLiteral("pw")));
        // The new file takes over the name itself, so the link is gone and its target keeps its
        // bytes.
        QVERIFY(!document::isSymlink(path_));
        QCOMPARE(bytesOfFile(target), targetBytes);
        QCOMPARE(document::readEncryptedFile(path_, QStringLiteral("pw")), std::optional<QString>(kNew));
        QCOMPARE(document::followedPath(path_), path_);
    }

    void locationUnderARegularFileFails() {
        // A regular file cannot have entries below it, so no temporary file can be created there;
        // the save must report this and leave the blocker empty.
        const QString blocker = folder_->filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(!document::writeEncryptedFile(blocker + QStringLiteral("/doc.etxt"), QStringLiteral("t"),
                                              QStringLiteral("pw")));
        QCOMPARE(entriesOf(folder_->path()), QStringList({QStringLiteral("blocker")}));
        QCOMPARE(bytesOfFile(blocker), QByteArray());
    }
};

// Runs without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(EncryptedFileTest)
#include "EncryptedFileTest.moc"
