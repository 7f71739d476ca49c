// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QWidget>

class QUrl;

namespace plumewick {

class AppState;
class UrlOpener;

// The main window's content: the editor or the Markdown preview, chosen by
// AppState::isMarkdownMode, the find bar under them, and the two window-modal
// sheets (password prompt, About panel) raised and lowered from the state's
// flags. Switching to the preview shows the part of the document the editor
// showed; switching back finds the editor where it was. While the document is
// locked (AppState::isLocked) the content is the lock sheet alone; a password
// typed there unlocks it, and the editor gets back its cursor and scroll
// position once the text has loaded.
class ContentView : public QWidget {
    Q_OBJECT

public:
    // Neither argument is owned; both must outlive the view.
    ContentView(AppState& state, UrlOpener& urlOpener, QWidget* parent = nullptr);
    ~ContentView() override;

    QSize minimumSizeHint() const override; // 590 x 324

    // ---- Find and zoom, the window's commands on what it shows ----
    // Find searches the view shown, the editor's text or the rendered
    // preview; Replace changes the editor only. Both wait for the whole text:
    // while a long text still loads into the editor, or the preview is still
    // being built, they cannot act, and an open find bar is disabled.
    [[nodiscard]] bool canFind() const;
    [[nodiscard]] bool canReplace() const;
    // Each does nothing where it cannot act.
    void showFind();
    void showReplace();
    void findNext();
    void findPrevious();

    // The size of the editor's text and of the preview together, 50 % to
    // 300 % in steps; Ctrl with the wheel over either view too. It lives as
    // long as the view and goes with it from one mode to the other.
    [[nodiscard]] int zoomPercent() const;
    [[nodiscard]] bool canZoomIn() const;
    [[nodiscard]] bool canZoomOut() const;
    void zoomIn();
    void zoomOut();
    void resetZoom();

    // AppState::lockDocument with the editor's cursor and scroll position kept
    // beside the text. False when the state did not lock.
    bool lockDocument();

signals:
    // What the commands above can do may have changed: the mode, a load, the zoom.
    void commandsChanged();
    // One .etxt file was dropped on the content; emitted on a later turn, once
    // the drop is over. Opening it, with the question about unsaved changes
    // first, is the window's business; anything else that holds files is
    // refused, and plain text still goes into the editor.
    void fileDropped(const QUrl& file);

private:
    class Private;
    Private* d_;
};

} // namespace plumewick
