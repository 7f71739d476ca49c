// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "UrlOpener.h"

namespace plumewick {

// Hands the address to the desktop's default browser or mail program.
class QtUrlOpener final : public UrlOpener {
public:
    void openUrl(const QUrl& url) override;
};

} // namespace plumewick
