// A process that starts the single-instance channel the way Plumewick does and
// reports on standard output what happened: its role, then, as the primary,
// one line per launch handed to it ("file <path>" or "reopen").
//
//     InstanceProbe <socket path | -> [file]
//
// "-" takes the default socket path in the user's runtime directory.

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
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        return 2;
    }
    const QString path = args.at(1) == QLatin1String("-") ? SingleInstance::defaultServerPath() : args.at(1);
    HandOver launch;
    if (args.size() > 2) {
        launch.file = QUrl::fromLocalFile(QDir::current().absoluteFilePath(args.at(2)));
    }

    SingleInstance instance(path);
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
