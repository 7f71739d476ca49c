// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QUrl>
#include <functional>

namespace plumewick {

// The question asked before a save overwrites a file that is no longer the one
// the document was read from or last written to (another program or a sync
// tool replaced it, or a link was put in its place). Behind an interface so
// that the document flows ask it without a widget, and tests answer it.
class DiskChangeQuestion {
public:
    virtual ~DiskChangeQuestion() = default;

    // Shows the question and returns at once; answered runs later with true for
    // Overwrite and false for Cancel, at most once (not at all when the
    // question is destroyed unanswered, with its window).
    virtual void askToOverwrite(const QUrl& file, std::function<void(bool overwrite)> answered) = 0;
};

} // namespace plumewick
