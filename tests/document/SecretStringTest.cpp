// SPDX-License-Identifier: Apache-2.0
// Wiping passwords: the only copy is zeroed where it lies, a shared one is left
// to its other holder.
#include "SecretString.h"

#include <QTest>
#include <algorithm>

using namespace plumewick;

class SecretStringTest : public QObject {
    Q_OBJECT

private slots:
    void theOnlyCopyIsZeroedInPlace() {
        QString secret = document::privateCopy(QStringLiteral("hunter2, a unique marker"));
        const qsizetype length = secret.size();
        // The string keeps its buffer after the wipe, so the characters can be
        // looked at where they were.
        const QChar* characters = secret.constData();
        document::wipeSecret(secret);
        QVERIFY(secret.isEmpty());
        QVERIFY(secret.constData() == characters);
        QVERIFY2(std::all_of(characters, characters + length, [](QChar c) { return c.isNull(); }),
                 "the password is still in the string's buffer");
    }

    void aSharedCopyIsOnlyReleased() {
        const QString kept = document::privateCopy(QStringLiteral("hunter2"));
        QString sharer = kept;
        document::wipeSecret(sharer);
        QVERIFY(sharer.isEmpty());
        QCOMPARE(kept, QStringLiteral("hunter2"));
    }

    void aPrivateCopySharesNothing() {
        const QString typed = QStringLiteral("hunter2");
        QString copy = document::privateCopy(typed);
        QVERIFY(copy.isDetached());
        QVERIFY(copy.constData() != typed.constData());
        document::wipeSecret(copy);
        QCOMPARE(typed, QStringLiteral("hunter2"));
    }
};

QTEST_GUILESS_MAIN(SecretStringTest)
#include "SecretStringTest.moc"
