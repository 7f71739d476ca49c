#pragma once

#include <QWidget>

namespace plumewick {

class AppState;
class UrlOpener;

// The main window's content: the editor or the Markdown preview, chosen by
// AppState::isMarkdownMode, and the two window-modal sheets (password prompt,
// About panel) raised and lowered from the state's flags. While the document is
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

    // AppState::lockDocument with the editor's cursor and scroll position kept
    // beside the text. False when the state did not lock.
    bool lockDocument();

private:
    class Private;
    Private* d_;
};

} // namespace plumewick
