// SPDX-License-Identifier: Apache-2.0
#include "LockedDocument.h"

#include "ByteBuffer.h"
#include "DocumentCipher.h"
#include "SecretString.h"
#include "internal/Utf8Text.h"

#include <utility>

namespace plumewick::document {

namespace {

// Overwrites the characters when this string is their only holder (clearing a
// shared buffer would change a string that is not ours) and leaves it empty.
// The zeroed storage stays with the string until its holder drops it.
void consumeSecret(QString& secret) noexcept {
    if (!secret.isEmpty() && secret.isDetached()) {
        // Written through a volatile pointer so the stores are not dropped as dead.
        volatile char16_t* characters = reinterpret_cast<volatile char16_t*>(secret.data());
        for (qsizetype i = 0; i < secret.size(); ++i)
            characters[i] = 0;
        secret.truncate(0);
    } else {
        secret = QString();
    }
}

} // namespace

LockedDocument::LockedDocument() = default;
LockedDocument::~LockedDocument() = default;
LockedDocument::LockedDocument(LockedDocument&&) noexcept = default;
LockedDocument& LockedDocument::operator=(LockedDocument&&) noexcept = default;

bool LockedDocument::seal(QString& text, QString& password, const LockedViewState& view) {
    if (isSealed())
        return false;
    auto sealed = [&] {
        const format::ByteBuffer textUtf8 = internal::utf8Of(text);
        const format::ByteBuffer passwordUtf8 = internal::passwordUtf8Of(password);
        return format::encryptDocument(textUtf8.view(), passwordUtf8.view());
    }();
    if (!sealed)
        return false;
    sealed_ = std::make_unique<format::ByteBuffer>(std::move(sealed).value());
    view_ = view;
    consumeSecret(text);
    consumeSecret(password);
    return true;
}

UnlockResult LockedDocument::unlock(const QString& typedPassword) {
    UnlockResult result;
    if (!isSealed())
        return result;
    auto opened = [&] {
        const format::ByteBuffer passwordUtf8 = internal::passwordUtf8Of(typedPassword);
        return format::decryptDocument(sealed_->bytes(), passwordUtf8.view());
    }();
    if (!opened) {
        const format::Error& error = opened.error();
        const bool wrongPassword =
            error.domain == format::kDecryptionDomain && error.code == format::kIncorrectPassword;
        result.outcome = wrongPassword ? UnlockOutcome::IncorrectPassword : UnlockOutcome::Failed;
        return result;
    }
    std::optional<QString> text = internal::textOfUtf8(opened.value().bytes());
    if (!text)
        return result;
    result.outcome = UnlockOutcome::Unlocked;
    result.text = std::move(*text);
    result.password = privateCopy(typedPassword);
    result.view = view_;
    sealed_.reset();
    view_ = {};
    return result;
}

} // namespace plumewick::document
