// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QUrl>

namespace plumewick {

// The platform's open and save panels, behind an interface so that the document
// flows run in tests without modal dialogs. Both return an empty QUrl when the
// user cancels ("nothing chosen").
class FileChooser {
public:
    virtual ~FileChooser() = default;

    // One existing .etxt file; no folders, no multiple selection.
    virtual QUrl chooseFileToOpen() = 0;

    // A location to write, proposing defaultName; may create folders.
    virtual QUrl chooseSaveLocation(const QString& defaultName) = 0;
};

} // namespace plumewick
