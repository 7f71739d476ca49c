// SPDX-License-Identifier: Apache-2.0
#include "AboutView.h"

#include "Sheet.h"
#include "VersionProvider.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace plumewick {

namespace {

constexpr int kContentWidth = 240;
constexpr int kContentHeight = 160;

// The icon at the size its artwork declares, drawn sharp on high-density screens.
QPixmap naturalSizeIcon(qreal devicePixelRatio) {
    QSvgRenderer renderer(QStringLiteral(":/icon"));
    const QSize natural = renderer.defaultSize();
    // An icon that does not load gives a null pixmap, which leaves its label blank while the rest
    // of the panel still appears.
    if (!renderer.isValid() || natural.isEmpty())
        return {};
    // Sized in physical pixels: a 64 x 64 icon at ratio 2 gets 128 x 128, and the ratio set after
    // drawing makes it show at 64 x 64 again.
    QPixmap pixmap(natural * devicePixelRatio);
    // A new QPixmap holds undefined pixels, which would show through wherever the artwork is
    // transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QLabel* grayLabel(const QString& text, int pixelSize, qreal opacity, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    QPalette palette = label->palette();
    QColor gray(0x8e, 0x8e, 0x93);
    // The opacity goes into the text colour's alpha, so only the glyphs fade and the label needs
    // no graphics effect.
    gray.setAlphaF(static_cast<float>(opacity));
    palette.setColor(QPalette::WindowText, gray);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

AboutView::AboutView(const VersionProvider& versions, QWidget* parent)
    : QDialog(parent)
    , versions_(versions) {
    setObjectName(QStringLiteral("about"));
    prepareSheet(*this);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("aboutContent"));
    content->setFixedSize(kContentWidth, kContentHeight);

    auto* icon = new QLabel(content);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setPixmap(naturalSizeIcon(devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);

    auto* name = new QLabel(tr("Plumewick"), content);
    name->setObjectName(QStringLiteral("aboutName"));
    QFont titleFont = QGuiApplication::font();
    titleFont.setPixelSize(22);
    name->setFont(titleFont);
    name->setAlignment(Qt::AlignCenter);

    // Parented to content, so the label is deleted with the view and version_ is never deleted by
    // hand.
    version_ = grayLabel(QString(), 12, 0.8, content);
    version_->setObjectName(QStringLiteral("aboutVersion"));

    auto* copyright = grayLabel(
        tr("Copyright \u00a9 2026 The Plumewick authors.\nFree software under the Apache License 2.0."), 9,
        0.6, content);
    copyright->setObjectName(QStringLiteral("aboutCopyright"));
    copyright->setWordWrap(true);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(icon);
    column->addWidget(name);
    column->addWidget(version_);
    column->addWidget(copyright);
    column->addStretch(1);

    // The default margins of a dialog are the padding around the fixed frame.
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(content);
    // Holds the dialog at its size hint, the fixed content plus margins.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // Has to follow the creation of version_, which refresh() dereferences unchecked.
    refresh();
}

void AboutView::refresh() {
    version_->setText(tr("Version %1").arg(versionString(versions_)));
}

} // namespace plumewick
