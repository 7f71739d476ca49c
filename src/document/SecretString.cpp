// SPDX-License-Identifier: Apache-2.0
#include "SecretString.h"

#include <cstring>

namespace plumewick::document {

QString privateCopy(const QString& secret) {
    return QString(secret.constData(), secret.size());
}

void wipeSecret(QString& secret) noexcept {
    if (!secret.isEmpty() && secret.isDetached()) {
        // explicit_bzero: stores the compiler may not drop as dead, at memset's speed
        // (a save wipes every line it reads).
        explicit_bzero(secret.data(), size_t(secret.size()) * sizeof(QChar));
        // Shrinking a string that is not shared keeps its buffer (no copy is made).
        secret.truncate(0);
        return;
    }
    secret = QString();
}

} // namespace plumewick::document
