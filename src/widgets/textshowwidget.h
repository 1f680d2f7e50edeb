#pragma once
// A small closable text panel (560 x 300) for command output; its owner writes into textBrowser.
// The close cross in the top-right corner emits sigHideWidget() and hides the panel.
#include <QWidget>

class QPushButton;
class QTextBrowser;

class TextShowWidget : public QWidget {
    Q_OBJECT
public:
    explicit TextShowWidget(QWidget* parent = nullptr);
    ~TextShowWidget() override;

    QTextBrowser* textBrowser = nullptr;
    QPushButton* closeButton = nullptr;

signals:
    void sigHideWidget();
};
