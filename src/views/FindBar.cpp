// SPDX-License-Identifier: Apache-2.0
#include "FindBar.h"

#include "EditorText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <utility>

namespace plumewick {

namespace {

// The longest selection that seeds the find field; anything longer is not
// what one searches for.
constexpr qsizetype kLongestSeed = 256;

// The editor and the rendered view share these calls but no class that has
// them; the action gets whichever the view is, or the result is empty.
template <typename Action>
auto onView(QWidget* view, Action&& action) -> decltype(action(std::declval<QPlainTextEdit&>())) {
    if (auto* editor = qobject_cast<QPlainTextEdit*>(view))
        return action(*editor);
    if (auto* rendered = qobject_cast<QTextEdit*>(view))
        return action(*rendered);
    return {};
}

QToolButton* toolButton(QWidget* parent, const char* objectName, const QString& toolTip) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

FindBar::FindBar(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("findBar"));
    setAutoFillBackground(true);

    findField_ = new QLineEdit(this);
    findField_->setObjectName(QStringLiteral("findField"));
    findField_->setPlaceholderText(tr("Find"));
    findField_->setClearButtonEnabled(true);
    findField_->installEventFilter(this);

    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("findCount"));
    count_->setTextFormat(Qt::PlainText);
    count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance(tr("%1 of %2").arg(88888).arg(88888)));

    previous_ = toolButton(this, "findPreviousButton", tr("Find Previous"));
    previous_->setArrowType(Qt::UpArrow);
    next_ = toolButton(this, "findNextButton", tr("Find Next"));
    next_->setArrowType(Qt::DownArrow);

    matchCase_ = new QCheckBox(tr("Match case"), this);
    matchCase_->setObjectName(QStringLiteral("matchCase"));
    wholeWords_ = new QCheckBox(tr("Whole words"), this);
    wholeWords_->setObjectName(QStringLiteral("wholeWords"));

    close_ = toolButton(this, "closeFindBar", tr("Close"));
    close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));

    replaceRow_ = new QWidget(this);
    replaceRow_->setObjectName(QStringLiteral("replaceRow"));
    replaceField_ = new QLineEdit(replaceRow_);
    replaceField_->setObjectName(QStringLiteral("replaceField"));
    replaceField_->setPlaceholderText(tr("Replace"));
    replaceField_->installEventFilter(this);
    replaceButton_ = new QPushButton(tr("Replace"), replaceRow_);
    replaceButton_->setObjectName(QStringLiteral("replaceButton"));
    replaceAllButton_ = new QPushButton(tr("Replace All"), replaceRow_);
    replaceAllButton_->setObjectName(QStringLiteral("replaceAllButton"));
    for (QPushButton* button : {replaceButton_, replaceAllButton_})
        button->setAutoDefault(false);

    // Two rows whose fields line up: the find row's controls, and the replace
    // row's buttons under them.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    auto* findControls = new QHBoxLayout;
    findControls->setSpacing(4);
    findControls->addWidget(count_);
    findControls->addWidget(previous_);
    findControls->addWidget(next_);
    findControls->addSpacing(6);
    findControls->addWidget(matchCase_);
    findControls->addWidget(wholeWords_);
    findControls->addStretch(1);
    findControls->addWidget(close_);
    grid->addWidget(findField_, 0, 0);
    grid->addLayout(findControls, 0, 1);

    auto* replaceLayout = new QGridLayout(replaceRow_);
    replaceLayout->setContentsMargins(0, 0, 0, 0);
    replaceLayout->setHorizontalSpacing(6);
    auto* replaceControls = new QHBoxLayout;
    replaceControls->setSpacing(4);
    replaceControls->addWidget(replaceButton_);
    replaceControls->addWidget(replaceAllButton_);
    replaceControls->addStretch(1);
    replaceLayout->addWidget(replaceField_, 0, 0);
    replaceLayout->addLayout(replaceControls, 0, 1);
    grid->addWidget(replaceRow_, 1, 0, 1, 2);
    // The replace row is a grid of its own; its field keeps the find field's
    // width because both columns stretch alike.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 4);
    replaceLayout->setColumnStretch(0, 3);
    replaceLayout->setColumnStretch(1, 4);
    replaceRow_->hide();

    connect(findField_, &QLineEdit::textChanged, this, &FindBar::queryChanged);
    connect(matchCase_, &QCheckBox::toggled, this, &FindBar::queryChanged);
    connect(wholeWords_, &QCheckBox::toggled, this, &FindBar::queryChanged);
    connect(previous_, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(next_, &QToolButton::clicked, this, &FindBar::findNext);
    connect(close_, &QToolButton::clicked, this, &FindBar::closeBar);
    connect(replaceButton_, &QPushButton::clicked, this, &FindBar::replace);
    connect(replaceAllButton_, &QPushButton::clicked, this, &FindBar::replaceAll);
    connect(&search_, &DocumentSearch::progressed, this, [this] {
        carryOutRequest();
        updateCount();
    });

    search_.setPaused(true);
    updateReplaceEnabled();
    updateCount();
    hide();
}

FindBar::~FindBar() = default;

void FindBar::attachTo(QPlainTextEdit& editor) {
    attach(&editor);
    cursorConnection_ = connect(&editor, &QPlainTextEdit::cursorPositionChanged, this, &FindBar::updateCount);
}

void FindBar::attachTo(QTextEdit& view) {
    attach(&view);
    cursorConnection_ = connect(&view, &QTextEdit::cursorPositionChanged, this, &FindBar::updateCount);
}

void FindBar::attach(QWidget* view) {
    disconnect(cursorConnection_);
    view_ = view;
    request_.reset();
    updateReplaceEnabled();
    // A hidden bar searches nothing until asked to; an open one goes on in
    // the new view from its own cursor.
    if (isVisible()) {
        syncDocument();
        if (!findField_->text().isEmpty())
            navigate(Direction::Forward, viewCursor().selectionStart());
    }
    updateCount();
}

void FindBar::showFind() {
    open(false);
}

void FindBar::showReplace() {
    open(true);
}

void FindBar::open(bool withReplace) {
    replaceRow_->setVisible(withReplace);
    const QTextCursor cursor = viewCursor();
    const QString selected = cursor.selectedText();
    // A selection within one line (no U+2029 block separator) seeds the field.
    if (!selected.isEmpty() && selected.size() <= kLongestSeed &&
        !selected.contains(QChar::ParagraphSeparator))
        findField_->setText(selected);
    show();
    findField_->setFocus(Qt::ShortcutFocusReason);
    findField_->selectAll();
}

void FindBar::findNext() {
    if (findField_->text().isEmpty()) {
        showFind();
        return;
    }
    syncDocument();
    search_.refresh();
    navigate(Direction::Forward, viewCursor().selectionEnd());
}

void FindBar::findPrevious() {
    if (findField_->text().isEmpty()) {
        showFind();
        return;
    }
    syncDocument();
    search_.refresh();
    navigate(Direction::Backward, viewCursor().selectionStart());
}

void FindBar::replace() {
    if (!isViewEditable() || findField_->text().isEmpty())
        return;
    syncDocument();
    search_.refresh();
    QTextCursor cursor = viewCursor();
    const qsizetype length = cursor.selectionEnd() - cursor.selectionStart();
    if (length != search_.matchLength() || !search_.matchesAt(cursor.selectionStart())) {
        navigate(Direction::Forward, cursor.selectionStart());
        return;
    }
    cursor.beginEditBlock();
    cursor.insertText(documentReplacement());
    cursor.endEditBlock();
    setViewCursor(cursor);
    search_.searchAgain();
    navigate(Direction::Forward, cursor.position());
}

void FindBar::replaceAll() {
    QTextDocument* document = viewDocument();
    if (!isViewEditable() || document == nullptr || findField_->text().isEmpty())
        return;
    syncDocument();
    search_.finishNow();
    const std::vector<qsizetype> starts = search_.matches();
    if (starts.empty())
        return;
    const auto length = static_cast<int>(search_.matchLength());
    const QString replacement = documentReplacement();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    // From the last match back, so that the positions still to come stay valid.
    for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
        cursor.setPosition(static_cast<int>(*start));
        cursor.setPosition(static_cast<int>(*start) + length, QTextCursor::KeepAnchor);
        cursor.insertText(replacement);
    }
    cursor.endEditBlock();
    setViewCursor(cursor);
    search_.searchAgain();
}

void FindBar::closeBar() {
    hide();
    if (view_)
        view_->setFocus(Qt::OtherFocusReason);
    emit closed();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (key->key() == Qt::Key_Escape) {
            closeBar();
            return true;
        }
        if (enter && watched == findField_) {
            if (key->modifiers() & Qt::ShiftModifier)
                findPrevious();
            else
                findNext();
            return true;
        }
        if (enter && watched == replaceField_) {
            replace();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::keyPressEvent(QKeyEvent* event) {
    // What the bar's buttons and boxes leave: Escape closes from anywhere in it.
    if (event->key() == Qt::Key_Escape) {
        closeBar();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FindBar::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // A rule along the top parts the bar from the text above it.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, 0, width(), 0);
}

void FindBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    search_.setPaused(false);
    syncDocument();
}

void FindBar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Nobody looks at the count now: no copy of the text is kept, and edits do
    // not start searches. Find Next while hidden searches again.
    request_.reset();
    search_.setPaused(true);
    search_.setDocument(nullptr);
}

void FindBar::queryChanged() {
    FindOptions options;
    options.matchCase = matchCase_->isChecked();
    options.wholeWords = wholeWords_->isChecked();
    search_.setQuery(findField_->text(), options);
    if (!isVisible())
        return;
    // Searching as one types: the match grows from where the last one started.
    collapseWhenNotFound_ = true;
    navigate(Direction::Forward, viewCursor().selectionStart());
}

void FindBar::syncDocument() {
    if (viewDocument() != search_.document()) {
        disconnect(documentConnection_);
        // A view given a new document frees the old one after the switch; the
        // search moves over to the new one on the next turn.
        if (QTextDocument* document = viewDocument()) {
            documentConnection_ = connect(document, &QObject::destroyed, this, [this] {
                QTimer::singleShot(0, this, [this] {
                    if (isVisible())
                        syncDocument();
                });
            });
        }
        search_.setDocument(viewDocument());
    }
}

void FindBar::navigate(Direction direction, qsizetype from) {
    request_ = Request{direction, from};
    carryOutRequest();
    updateCount();
}

void FindBar::carryOutRequest() {
    if (!request_)
        return;
    const std::vector<qsizetype>& starts = search_.matches();
    const auto from = request_->from;
    std::optional<qsizetype> found;
    if (request_->direction == Direction::Forward) {
        // The first match at or after `from` is final as soon as it is found.
        const auto after = std::lower_bound(starts.begin(), starts.end(), from);
        if (after != starts.end())
            found = *after;
        else if (search_.isComplete() && !starts.empty())
            found = starts.front();
    } else {
        // The last match before `from` is known once the search has passed it.
        if (search_.searchedUpTo() < from)
            return;
        const auto before = std::lower_bound(starts.begin(), starts.end(), from);
        if (before != starts.begin())
            found = *(before - 1);
        else if (search_.isComplete() && !starts.empty())
            found = starts.back();
    }
    if (found) {
        request_.reset();
        collapseWhenNotFound_ = false;
        selectMatch(*found);
    } else if (search_.isComplete()) {
        request_.reset();
        if (collapseWhenNotFound_) {
            // Nothing matches what is typed: no stale match stays selected.
            QTextCursor cursor = viewCursor();
            cursor.setPosition(cursor.selectionStart());
            setViewCursor(cursor);
        }
        collapseWhenNotFound_ = false;
    }
}

void FindBar::selectMatch(qsizetype start) {
    QTextDocument* document = viewDocument();
    if (document == nullptr)
        return;
    QTextCursor cursor(document);
    cursor.setPosition(static_cast<int>(start));
    cursor.setPosition(static_cast<int>(start + search_.matchLength()), QTextCursor::KeepAnchor);
    setViewCursor(cursor);
}

std::optional<size_t> FindBar::currentMatchIndex() const {
    const QTextCursor cursor = viewCursor();
    if (cursor.selectionEnd() - cursor.selectionStart() != search_.matchLength())
        return std::nullopt;
    const std::vector<qsizetype>& starts = search_.matches();
    const auto at = std::lower_bound(starts.begin(), starts.end(), qsizetype(cursor.selectionStart()));
    if (at == starts.end() || *at != cursor.selectionStart())
        return std::nullopt;
    return static_cast<size_t>(at - starts.begin());
}

void FindBar::updateCount() {
    if (findField_->text().isEmpty() || search_.document() == nullptr) {
        count_->clear();
        return;
    }
    const size_t total = search_.matches().size();
    const bool complete = search_.isComplete();
    // While the search runs the count can only grow; the ellipsis says so.
    const QString more = complete ? QString() : QStringLiteral("…");
    QString text;
    if (const std::optional<size_t> index = currentMatchIndex())
        text = tr("%1 of %2").arg(*index + 1).arg(total) + more;
    else if (total == 0)
        text = complete ? tr("No results") : tr("Searching…");
    else if (total == 1)
        text = tr("1 match") + more;
    else
        text = tr("%1 matches").arg(total) + more;
    count_->setText(text);
}

void FindBar::updateReplaceEnabled() {
    const bool editable = isViewEditable();
    for (QWidget* part : {static_cast<QWidget*>(replaceField_), static_cast<QWidget*>(replaceButton_),
                          static_cast<QWidget*>(replaceAllButton_)})
        part->setEnabled(editable);
    replaceRow_->setToolTip(editable ? QString() : tr("The rendered document cannot be changed"));
}

// The replacement goes into the editor's document as any text from outside:
// a pasted U+FDD0 or lone surrogate must not become a line break there.
QString FindBar::documentReplacement() const {
    QString text = replaceField_->text();
    editortext::toDocumentText(text);
    return text;
}

QTextDocument* FindBar::viewDocument() const {
    return onView(view_, [](auto& view) { return view.document(); });
}

QTextCursor FindBar::viewCursor() const {
    return onView(view_, [](auto& view) { return view.textCursor(); });
}

void FindBar::setViewCursor(const QTextCursor& cursor) {
    onView(view_, [&cursor](auto& view) {
        view.setTextCursor(cursor);
        view.ensureCursorVisible();
        return true;
    });
}

bool FindBar::isViewEditable() const {
    return onView(view_, [](auto& view) { return !view.isReadOnly(); });
}

} // namespace plumewick
