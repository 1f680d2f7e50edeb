#pragma once
// The help viewer: the operator's manual at the machine, one full-screen picture per page, with
// buttons to step through the pages, to jump to the alarm help page and to return. The pages are
// the PNG files of ./help/ (simplified Chinese), ./help-tw/ (traditional Chinese), ./help-ja/
// (Japanese) or ./help-en/ (English, and the other languages where their folder is missing),
// listed when the viewer is built and each decoded when it is first painted. The page shown is
// gHelpC, which outlives the viewer's hiding; other screens set it before showing the viewer.
#include <QPixmap>
#include <QVector>
#include <QWidget>

class ColorButton;

class HelpWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPages = 50;  // pictures beyond these are not loaded
    static constexpr int kAlarmPage = 6;  // the page on every NG and alarm and how to clear it

    explicit HelpWidget(QWidget* parent = nullptr);

    // The folder the pages of UI language lan come from: "./help/", "./help-en/", "./help-tw/" or
    // "./help-ja/" (the last two only when they hold pages, else "./help-en/").
    static QString helpFolder(int lan);
    int pageCount() const { return pages.size(); }
    // Pages decoded so far: only those painted.
    int decodedPages() const;
    // The page painted now: gHelpC held within the loaded pages (0 when there are none).
    int currentPage() const;

    ColorButton* alarmButton = nullptr;
    ColorButton* lastButton = nullptr;
    ColorButton* nextButton = nullptr;
    ColorButton* returnButton = nullptr;

public slots:
    void SlotNext();
    void SlotLast();
    void SlotAlarm();
    void SlotReturn();

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    const QPixmap& page(int i);  // page i, decoded on its first painting (null when it does not decode)

    QStringList pageFiles;
    QVector<QPixmap> pages;
    QVector<bool> madeSmaller;  // per page: made smaller to fit the screen
};
