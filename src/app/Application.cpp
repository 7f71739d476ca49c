// SPDX-License-Identifier: Apache-2.0
#include "Application.h"

#include "AppDelegate.h"
#include "SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>
#include <memory>

namespace plumewick {

namespace {

// macOS hands documents over as events to the application object.
class FileOpenEventFilter final : public QObject {
public:
    explicit FileOpenEventFilter(AppDelegate& delegate)
        : delegate_(delegate) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FileOpen) {
            const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
            if (url.isLocalFile()) {
                delegate_.applicationOpenUrls({url});
            }
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    AppDelegate& delegate_;
};

} // namespace

QList<QUrl> handedOverFiles(const QStringList& arguments, const QString& workingDirectory) {
    QList<QUrl> files;
    for (const QString& argument : arguments) {
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-'))) {
            continue;
        }
        QUrl url;
        if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            url = QUrl(argument, QUrl::StrictMode);
        } else if (argument.contains(QLatin1String("://"))) {
            continue; // a remote location; the desktop hands over files only
        } else {
            url = QUrl::fromLocalFile(QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(argument)));
        }
        if (url.isValid() && url.isLocalFile() && url.host().isEmpty()) {
            files.append(url);
        }
    }
    return files;
}

void installTranslations(const QStringList& uiLanguages) {
    for (const QString& name : uiLanguages) {
        const QLocale language(name);
        if (language.language() == QLocale::English || language.language() == QLocale::C) {
            return;
        }
        auto ours = std::make_unique<QTranslator>(qApp);
        if (!ours->load(language, QStringLiteral("plumewick"), QStringLiteral("_"),
                        QStringLiteral(":/i18n"))) {
            continue;
        }
        QCoreApplication::installTranslator(ours.release());
        auto qt = std::make_unique<QTranslator>(qApp);
        if (qt->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(qt.release());
        }
        return;
    }
}

void keepQtStateOffDisk() {
    // Nothing can ever be created below a character device, not even by root:
    // QtProject.conf is neither read from nor written to there.
    const QString nowhere = QStringLiteral("/dev/null");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
#if !defined(Q_OS_MACOS) && !defined(Q_OS_WIN)
    // A QFileDialog sets up the platform's dialog as it is constructed, before
    // it can be told not to use it; GTK's then writes its own settings (dconf,
    // ~/.config/gtk-3.0) even when it is never shown. Only this attribute is
    // looked at in time.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
#endif
}

int runApplication() {
    keepQtStateOffDisk();
    const QList<QUrl> files = handedOverFiles(QCoreApplication::arguments().mid(1), QDir::currentPath());

    // Without a folder private to the user there is no hand-over: this process
    // runs on its own and receives no later launches.
    std::unique_ptr<SingleInstance> instance;
    if (const std::optional<QString> serverPath = SingleInstance::defaultServerPath()) {
        instance = std::make_unique<SingleInstance>(*serverPath);
        HandOver launch;
        if (!files.isEmpty()) {
            launch.file = files.first();
        }
        if (instance->start(launch) == SingleInstance::Role::HandedOver) {
            return 0;
        }
    }

    // The delegate decides when the application ends: off macOS once the main
    // window has closed and its close handler has run.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("org.plumewick.Plumewick"), QIcon(QStringLiteral(":/icon"))));

    AppDelegateOptions options;
#ifdef Q_OS_MACOS
    options.quitWhenWindowCloses = false;
    options.sharedMenuBar = true;
#endif
    AppDelegate delegate(options);

    if (instance != nullptr) {
        QObject::connect(instance.get(), &SingleInstance::handedOver, &delegate,
                         [&delegate](const HandOver& handOver) {
                             if (handOver.file) {
                                 delegate.applicationOpenUrls({*handOver.file});
                                 return;
                             }
                             delegate.applicationShouldHandleReopen(AppDelegate::applicationHasWindows(true));
                             // A Dock click also activates the application; a second launch does
                             // not, so the running one brings its window forward itself.
                             delegate.applicationDidBecomeActive();
                         });
    }
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &delegate,
                     [&delegate](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             delegate.applicationDidBecomeActive();
                         }
                     });
    FileOpenEventFilter fileOpenEvents(delegate);
    qApp->installEventFilter(&fileOpenEvents);

    // Files given at launch arrive before launching has finished, so the
    // window made for the first one is the only window.
    delegate.applicationOpenUrls(files);
    delegate.applicationDidFinishLaunching();

    const int code = QApplication::exec();
    qApp->removeEventFilter(&fileOpenEvents);
    return code;
}

} // namespace plumewick
