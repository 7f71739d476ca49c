#pragma once

#include <QString>

namespace plumewick {

// A live holder of the document text, such as the editor widget. While one is
// attached and has reported an edit, AppState asks it for the text only when
// somebody reads it, so that a keystroke never copies the whole document.
class TextSource {
public:
    virtual ~TextSource() = default;
    virtual QString currentText() const = 0;
};

} // namespace plumewick
