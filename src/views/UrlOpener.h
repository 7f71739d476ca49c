// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QUrl>

namespace plumewick {

// The user's browser (or mail program), behind an interface so that tests can
// see what would have been opened without starting one.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void openUrl(const QUrl& url) = 0;
};

} // namespace plumewick
