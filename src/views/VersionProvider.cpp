// SPDX-License-Identifier: Apache-2.0
#include "VersionProvider.h"

#include "BuildInfo.h"

#include <QCoreApplication>

namespace plumewick {

namespace {

// Turns the version and build macros compiled into the program into optionals, an empty string
// becoming nullopt, so that the formatter at the end can put a placeholder where a part is absent.
std::optional<QString> nonEmpty(const char* value) {
    QString text = QString::fromUtf8(value);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> BuildVersionProvider::shortVersion() const {
    return nonEmpty(PLUMEWICK_BUILD_INFO_VERSION);
}

std::optional<QString> BuildVersionProvider::buildNumber() const {
    return nonEmpty(PLUMEWICK_BUILD_INFO_BUILD);
}

QString versionString(const VersionProvider& provider) {
    // Looked up under the context plumewick::AboutView; a translation filed under another context
    // would not be found, leaving "N/A" as written.
    const QString missing = QCoreApplication::translate("plumewick::AboutView", "N/A");
    const QString version = provider.shortVersion().value_or(missing);
    const QString build = provider.buildNumber().value_or(missing);
    // Version "1.2" with an empty build gives "1.2 (N/A)" when untranslated.
    return version + QStringLiteral(" (") + build + QLatin1Char(')');
}

} // namespace plumewick
