// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <memory>

namespace plumewick::format {
class ByteBuffer;
}

namespace plumewick::document {

// What the window shows of a document besides its text. None of it is secret,
// so it stays in the clear beside the sealed text and comes back on unlock.
struct LockedViewState {
    bool isMarkdownMode = false;
    int cursorPosition = 0; // the editor's cursor, in UTF-16 units from the start
    int verticalScroll = 0; // the editor's scroll bar values
    int horizontalScroll = 0;
    bool isModified = false;

    bool operator==(const LockedViewState&) const = default;
};

enum class UnlockOutcome {
    Unlocked,
    // The password's verifier does not match: the sealed copy is kept for another try.
    IncorrectPassword,
    // The password was right but the sealed copy did not open, which only a
    // corruption of our own memory could cause; the sealed copy is kept.
    Failed,
};

struct [[nodiscard]] UnlockResult {
    UnlockOutcome outcome = UnlockOutcome::Failed;
    // Set only when unlocked. The password is a private copy of the typed one,
    // for the document to adopt; whoever holds it wipes it.
    QString text;
    QString password;
    LockedViewState view;
};

// The open document while the window is locked: its text sealed in memory
// under the document's own password with the file format's cipher (a fresh
// salt and nonce, as for a save), so that neither the text nor the password is
// held in the clear. Nothing touches the disk.
//
// Starts empty; seal() fills it, a successful unlock() empties it again.
class LockedDocument {
public:
    LockedDocument();
    ~LockedDocument();
    LockedDocument(LockedDocument&&) noexcept;
    LockedDocument& operator=(LockedDocument&&) noexcept;

    bool isSealed() const noexcept { return sealed_ != nullptr; }

    // Seals text under password and keeps view beside it. On success both
    // strings are consumed: where a string is the only holder of its
    // characters they are overwritten with zeros, and either way it is left
    // empty. Whoever still shares them (AppState's copy of the password, a
    // cached text) must wipe its own. On failure (the random source or the
    // cipher failed, or a sealed copy is already held) nothing changes and
    // both strings are untouched.
    [[nodiscard]] bool seal(QString& text, QString& password, const LockedViewState& view);

    // Opens the sealed copy with the typed password. The verifier tells a
    // wrong password before any decryption. Unlocking drops the sealed copy.
    UnlockResult unlock(const QString& typedPassword);

private:
    friend class LockedDocumentTestAccess;

    std::unique_ptr<format::ByteBuffer> sealed_;
    LockedViewState view_;
};

} // namespace plumewick::document
