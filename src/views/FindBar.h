// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "DocumentSearch.h"

#include <QPointer>
#include <QTextCursor>
#include <QWidget>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextDocument;
class QTextEdit;
class QToolButton;

namespace plumewick {

// The find bar at the bottom of the window: a find field with the count of
// matches ("3 of 17", "No results"), Find Previous and Find Next, Match case and
// Whole words, and for Replace a second row with the replacement, Replace and
// Replace All. It searches the view it is attached to: the editor, or the
// rendered preview, where the match is selected in the rendered text and
// Replace is disabled. The options live as long as the bar.
//
// Matches are found in slices across turns of the event loop (DocumentSearch),
// so a long document never holds up the window: the count fills in, and a
// Find Next that runs ahead of the search is carried out once it gets there.
// Replace and Replace All are one undo step each.
class FindBar : public QWidget {
    Q_OBJECT

public:
    explicit FindBar(QWidget* parent = nullptr);
    ~FindBar() override;

    // The view to search; not owned. Attaching again picks up a document the
    // view has been given since, and a view that is not editable gets no Replace.
    void attachTo(QPlainTextEdit& editor);
    void attachTo(QTextEdit& view);

    // The search behind the bar, for tuning its slices.
    DocumentSearch& search() { return search_; }

public slots:
    // Shows the bar with the find row only, the find field focused and filled
    // with the view's selection when that is a short piece of one line.
    void showFind();
    // The same with the replace row.
    void showReplace();
    // The next match after the selection, wrapping at the end; with nothing to
    // look for, this shows the bar instead. Works while the bar is hidden too.
    void findNext();
    void findPrevious();
    // Replaces the selected match and selects the next; selects the next match
    // first when the selection is none.
    void replace();
    void replaceAll();
    // Hides the bar and gives the focus back to the view.
    void closeBar();

signals:
    // The bar was closed (Escape or its close button); the focus is in the
    // searched view again.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class Direction { Forward, Backward };
    struct Request {
        Direction direction;
        qsizetype from;
    };

    void attach(QWidget* view);
    void open(bool withReplace);
    void queryChanged();
    void syncDocument();
    void navigate(Direction direction, qsizetype from);
    void carryOutRequest();
    void selectMatch(qsizetype start);
    std::optional<size_t> currentMatchIndex() const;
    void updateCount();
    void updateReplaceEnabled();

    QString documentReplacement() const;
    QTextDocument* viewDocument() const;
    QTextCursor viewCursor() const;
    void setViewCursor(const QTextCursor& cursor);
    bool isViewEditable() const;

    QPointer<QWidget> view_;
    QMetaObject::Connection cursorConnection_;
    QMetaObject::Connection documentConnection_;
    DocumentSearch search_;
    std::optional<Request> request_;
    bool collapseWhenNotFound_ = false;

    QLineEdit* findField_ = nullptr;
    QLabel* count_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QCheckBox* wholeWords_ = nullptr;
    QToolButton* close_ = nullptr;
    QWidget* replaceRow_ = nullptr;
    QLineEdit* replaceField_ = nullptr;
    QPushButton* replaceButton_ = nullptr;
    QPushButton* replaceAllButton_ = nullptr;
};

} // namespace plumewick
