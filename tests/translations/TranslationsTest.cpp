// SPDX-License-Identifier: Apache-2.0
// The translations the program installs at start: the real .qm files embedded
// in the application library and Qt's own from Qt's translations folder.

#include "Application.h"
#include "MainMenu.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

using namespace plumewick;
using namespace Qt::StringLiterals;

class TranslationsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }

    void menusAndStandardButtonsFollowTheLanguage_data() {
        QTest::addColumn<QStringList>("uiLanguages");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("modeAction");
        QTest::addColumn<QString>("cancel");

        // clang-format off
        QTest::newRow("German")            << QStringList{u"de-DE"_s}           << u"Datei"_s   << u"Markdown-Modus"_s << u"Abbrechen"_s;
        QTest::newRow("Austrian German")   << QStringList{u"de-AT"_s}           << u"Datei"_s   << u"Markdown-Modus"_s << u"Abbrechen"_s;
        QTest::newRow("French")            << QStringList{u"fr-FR"_s}           << u"Fichier"_s << u"Mode Markdown"_s  << u"Annuler"_s;
        QTest::newRow("Canadian French")   << QStringList{u"fr-CA"_s}           << u"Fichier"_s << u"Mode Markdown"_s  << u"Annuler"_s;
        QTest::newRow("Spanish")           << QStringList{u"es-ES"_s}           << u"Archivo"_s << u"Modo Markdown"_s  << u"Cancelar"_s;
        QTest::newRow("Mexican Spanish")   << QStringList{u"es-MX"_s}           << u"Archivo"_s << u"Modo Markdown"_s  << u"Cancelar"_s;
        QTest::newRow("English")           << QStringList{u"en-US"_s}           << u"File"_s    << u"Markdown Mode"_s  << u"Cancel"_s;
        QTest::newRow("the C locale")      << QStringList{u"C"_s}               << u"File"_s    << u"Markdown Mode"_s  << u"Cancel"_s;
        QTest::newRow("nothing asked for") << QStringList{}                     << u"File"_s    << u"Markdown Mode"_s  << u"Cancel"_s;
        // Qt speaks Japanese, Plumewick does not: the window stays in one language.
        QTest::newRow("Japanese")          << QStringList{u"ja-JP"_s}           << u"File"_s    << u"Markdown Mode"_s  << u"Cancel"_s;
        QTest::newRow("Japanese, then German") << QStringList{u"ja-JP"_s, u"de-DE"_s} << u"Datei"_s << u"Markdown-Modus"_s << u"Abbrechen"_s;
        // English before German in the user's list wins, although no English file exists.
        QTest::newRow("English, then German")  << QStringList{u"en-GB"_s, u"de-DE"_s} << u"File"_s  << u"Markdown Mode"_s  << u"Cancel"_s;
        // clang-format on
    }

    void menusAndStandardButtonsFollowTheLanguage() {
        QFETCH(QStringList, uiLanguages);
        QFETCH(QString, file);
        QFETCH(QString, modeAction);
        QFETCH(QString, cancel);

        installTranslations(uiLanguages);

        const MainMenu menu;
        QCOMPARE(menu.fileMenu()->title(), file);
        QCOMPARE(menu.modeAction()->text(), modeAction);
        const QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), cancel);
    }

    // The fixed English texts, which other tests compare, need no translation
    // installed: a run in the C locale shows them as they are.
    void theSourceTextsAreEnglish() {
        const MainMenu menu;
        QCOMPARE(menu.applicationMenu()->title(), u"Plumewick"_s);
        QCOMPARE(menu.helpAction()->text(), u"Plumewick Help"_s);
        QVERIFY(qApp->findChildren<QTranslator*>().isEmpty());
    }
};

QTEST_MAIN(TranslationsTest)
#include "TranslationsTest.moc"
