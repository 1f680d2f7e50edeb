/*
 * Places a text browser and a close button by hand, without a layout, which works because the
 * panel's size is fixed.
 */
#include "widgets/textshowwidget.h"

#include <QPushButton>
#include <QTextBrowser>

TextShowWidget::TextShowWidget(QWidget* parent)
    : QWidget(parent)
{
    textBrowser = new QTextBrowser(this);
    textBrowser->setStyleSheet(QStringLiteral("font-size:15px;"));
    textBrowser->setFixedSize(560, 300);

    // Created after the browser, so it stacks above it.
    closeButton = new QPushButton(this);
    closeButton->setIcon(QIcon(QStringLiteral("./images/error.png")));
    closeButton->setStyleSheet(QStringLiteral("outline:0px;border:none;background-color:rgba(110,110,110,0)"));
    // 500 plus the width of 60 meets the right edge at 560.
    closeButton->move(500, 0);
    closeButton->setFixedSize(60, 60);
    closeButton->setIconSize(QSize(40, 40));
    connect(closeButton, &QPushButton::clicked, this, [this] {
        // Directly connected slots run before the panel hides.
        emit sigHideWidget();
        hide();
    });

    setFixedSize(560, 300);
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    // Having no selector, this reaches the children too; the button's own border:none overrides
    // it.
    setStyleSheet(QStringLiteral("outline:0px; border:2px solid #00BCD4"));
}

TextShowWidget::~TextShowWidget() = default;
