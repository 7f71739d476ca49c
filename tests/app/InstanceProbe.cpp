// SPDX-License-Identifier: Apache-2.0
// A process that starts the single-instance channel the way Plumewick does and
// reports on standard output what happened: its role, then, as the primary,
// one line per launch handed to it ("file <path>" or "reopen").
//
//     InstanceProbe [--trust-uid N] <socket path | -> [file]
//
// "-" takes the default socket path in the user's private folder, and prints
// "no private folder" when there is none. --trust-uid makes the probe trust
// another user than its own, as if it ran as that user.

#include "SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

using namespace plumewick;

namespace {

void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    quint32 trustedUid = SingleInstance::currentUserId();
    if (args.size() >= 2 && args.first() == QLatin1String("--trust-uid")) {
        trustedUid = args.at(1).toUInt();
        args = args.mid(2);
    }
    if (args.isEmpty()) {
        return 2;
    }
    QString path = args.first();
    if (path == QLatin1String("-")) {
        const std::optional<QString> own = SingleInstance::defaultServerPath();
        if (!own) {
            say(QStringLiteral("no private folder"));
            return 1;
        }
        path = *own;
    }
    HandOver launch;
    if (args.size() > 1) {
        launch.file = QUrl::fromLocalFile(QDir::current().absoluteFilePath(args.at(1)));
    }

    SingleInstance instance(path, trustedUid);
    QObject::connect(&instance, &SingleInstance::handedOver, [](const HandOver& handOver) {
        say(handOver.file ? QStringLiteral("file ") + handOver.file->toLocalFile()
                          : QStringLiteral("reopen"));
    });
    switch (instance.start(launch)) {
    case SingleInstance::Role::HandedOver:
        say(QStringLiteral("handed over"));
        return 0;
    case SingleInstance::Role::Alone:
        say(QStringLiteral("alone"));
        return 1;
    case SingleInstance::Role::Primary:
        say(QStringLiteral("primary ") + path);
        break;
    }
    return QCoreApplication::exec();
}
