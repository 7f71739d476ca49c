// SPDX-License-Identifier: Apache-2.0
#include "QtUrlOpener.h"

#include <QDesktopServices>

namespace plumewick {

void QtUrlOpener::openUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

} // namespace plumewick
