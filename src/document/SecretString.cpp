#include "SecretString.h"

namespace plumewick::document {

QString privateCopy(const QString& secret) {
    return QString(secret.constData(), secret.size());
}

void wipeSecret(QString& secret) noexcept {
    if (!secret.isEmpty() && secret.isDetached()) {
        // Written through a volatile pointer so the stores are not dropped as dead.
        volatile char16_t* characters = reinterpret_cast<volatile char16_t*>(secret.data());
        for (qsizetype i = 0; i < secret.size(); ++i)
            characters[i] = 0;
        // Shrinking a string that is not shared keeps its buffer (no copy is made).
        secret.truncate(0);
        return;
    }
    secret = QString();
}

} // namespace plumewick::document
