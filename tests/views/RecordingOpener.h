// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "UrlOpener.h"

#include <QList>
#include <QUrl>

namespace plumewick {

// Records what would have been opened in the browser, opening nothing.
class RecordingOpener final : public UrlOpener {
public:
    void openUrl(const QUrl& url) override { opened.append(url); }
    QList<QUrl> opened;
};

} // namespace plumewick
