// SPDX-License-Identifier: Apache-2.0
// The Open and Save panels, through Qt's real file dialog (offscreen): the
// suffix is matched whatever its case, and the dialog is Qt's own widget
// dialog, whose history the application keeps off the disk.
#include "QtFileChooser.h"

#include "FileDialogDriver.h"

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace plumewick;
using namespace plumewick::testing;

namespace {

// Creates an empty file, which is closed when the local QFile goes out of scope. A failed QVERIFY
// records the failure but returns only from this helper, so the caller's loop still goes on to the
// next name.
void touch(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

// The folder and the parent window are shared by all the tests, which run in the order they are
// declared. The listing test expects exactly three .etxt files, so a test that leaves another one
// behind must not run before it.
class QtFileChooserTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    QWidget window_;

private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        for (const char* name : {"NOTES.ETXT", "plain.etxt", "Mixed.Etxt", "notes.txt"})
            touch(folder_.filePath(QString::fromLatin1(name)));
        window_.show();
    }

    void openPanelTakesTheSuffixInAnyCase_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("lower case") << QStringLiteral("plain.etxt") << true;
        QTest::newRow("upper case") << QStringLiteral("NOTES.ETXT") << true;
        QTest::newRow("mixed case") << QStringLiteral("Mixed.Etxt") << true;
        // notes.txt does exist in the folder, so an empty result here comes from its suffix and
        // not from a missing file.
        QTest::newRow("another suffix") << QStringLiteral("notes.txt") << false;
    }

    void openPanelTakesTheSuffixInAnyCase() {
        QFETCH(QString, typed);
        QFETCH(bool, chosen);
        QtFileChooser chooser(&window_);
        // The answer has to be arranged first: chooseFileToOpen returns only once the dialog has
        // been accepted or rejected.
        answerNextFileDialog(QStringLiteral("openPanel"), typeAndAccept(folder_.path(), typed));
        const QUrl url = chooser.chooseFileToOpen();
        QCOMPARE(url, chosen ? QUrl::fromLocalFile(folder_.filePath(typed)) : QUrl());
    }

    void openPanelListsEveryEtxtFileAndIsQtsOwn() {
        QtFileChooser chooser(&window_);
        QStringList listed;
        bool qtsOwn = false;
        answerNextFileDialog(QStringLiteral("openPanel"), [&](QFileDialog& dialog) {
            qtsOwn = dialog.testOption(QFileDialog::DontUseNativeDialog);
            dialog.setDirectory(folder_.path());
            auto* model = dialog.findChild<QFileSystemModel*>();
            QVERIFY(model != nullptr);
            const QModelIndex root = model->index(folder_.path());
            // The model lists the folder on a thread of its own.
            QTRY_VERIFY(model->rowCount(root) > 0);
            // The dialog's name filter acts on this model, so its rows are what the user would
            // see, and notes.txt is expected to be absent.
            for (int row = 0; row < model->rowCount(root); ++row)
                listed << model->index(row, 0, root).data().toString();
            // Cancelling lets chooseFileToOpen return, with the empty URL compared below.
            dialog.reject();
        });
        QCOMPARE(chooser.chooseFileToOpen(), QUrl());
        QVERIFY2(qtsOwn, "a platform dialog would record the chosen files");
        // The sort goes by character code, capitals before small letters: M (77), N (78), p (112).
        // The expected list is in that order.
        listed.sort();
        QCOMPARE(listed, QStringList({QStringLiteral("Mixed.Etxt"), QStringLiteral("NOTES.ETXT"),
                                      QStringLiteral("plain.etxt")}));
    }

    void savePanelAddsTheSuffixOnlyWhenItIsMissing_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("no suffix") << QStringLiteral("x") << QStringLiteral("x.etxt");
        QTest::newRow("lower case") << QStringLiteral("x.etxt") << QStringLiteral("x.etxt");
        QTest::newRow("upper case") << QStringLiteral("x.ETXT") << QStringLiteral("x.ETXT");
        // A foreign suffix counts as part of the name, so x.txt is extended and not turned into
        // x.etxt.
        QTest::newRow("another suffix") << QStringLiteral("x.txt") << QStringLiteral("x.txt.etxt");
    }

    void savePanelAddsTheSuffixOnlyWhenItIsMissing() {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QtFileChooser chooser(&window_);
        bool qtsOwn = false;
        answerNextFileDialog(QStringLiteral("savePanel"), [&](QFileDialog& dialog) {
            // Read before the name is accepted, since accepting ends the dialog.
            qtsOwn = dialog.testOption(QFileDialog::DontUseNativeDialog);
            typeAndAccept(folder_.path(), typed)(dialog);
        });
        // The typed name replaces the suggested Plumewick.etxt, so the expected URL is built from
        // the typed name alone.
        QCOMPARE(chooser.chooseSaveLocation(QStringLiteral("Plumewick.etxt")),
                 QUrl::fromLocalFile(folder_.filePath(saved)));
        QVERIFY(qtsOwn);
    }
};

QTEST_MAIN(QtFileChooserTest)
#include "QtFileChooserTest.moc"
