#include "widgets/standingbox.h"

#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "widgets/choosebox.h"
#include "widgets/warnbox.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

namespace {

QWidget* mainWindow()
{
    return gpWin;
}

// A window a box may stand over: shown, not the box nor inside it, and no keypad or popup (those
// close as the box opens).
bool canHost(const QWidget* w, const QWidget* box)
{
    if (!w || !w->isVisible() || w == box || box->isAncestorOf(w))
        return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::Tool && type != Qt::ToolTip && type != Qt::SplashScreen;
}

} // namespace

QWidget* boxHost(const QWidget* box)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (canHost(modal, box))
        return modal->window();
    QWidget* active = QApplication::activeWindow();
    if (canHost(active, box))
        return active->window();
    QWidget* main = mainWindow();
    return main && main->isVisible() ? main : nullptr;
}

QWidget* boxStandsOver(const QWidget* box)
{
    if (!box->isWindow())
        return box->parentWidget() ? box->parentWidget()->window() : nullptr;
    const QWindow* handle = box->windowHandle();
    const QWindow* over = handle ? handle->transientParent() : nullptr;
    if (!over)
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == over)
            return w;
    return nullptr;
}

int StandingBox::exec()
{
    standOver(boxHost(this));
    return QDialog::exec();
}

void StandingBox::setVisible(bool visible)
{
    if (visible && !isVisible())
        standOver(boxHost(this));
    QDialog::setVisible(visible);
    if (!visible && over_) {
        over_->removeEventFilter(this);
        over_ = nullptr;
    }
}

// Over the main window a box whose owner is the main window is part of it, raised above its pages
// (showEvent). Over any other window, or when owned by none, it is a window of its own above that
// one (its transient parent): mapped after it and kept above it by a window manager, and not
// blocked by it when that window is modal. The owner never changes: the box is deleted with the
// widget that made it, whichever window it stood over.
void StandingBox::standOver(QWidget* host)
{
    QWidget* main = mainWindow();
    QWidget* owner = parentWidget();
    const Qt::WindowFlags own = windowFlags() & ~Qt::WindowType_Mask & ~Qt::WindowStaysOnTopHint;
    if (owner && owner == main && host == main) {
        if (isWindow())
            setParent(main, own);
        return;
    }
    // A window above a window that stays on top stays on top as well.
    const Qt::WindowFlags asWindow = own | Qt::Dialog | (host ? host->windowFlags() & Qt::WindowStaysOnTopHint : Qt::WindowFlags());
    if (!isWindow() || windowFlags() != asWindow)
        setParent(owner, asWindow);
    if (!host)
        return;
    create();
    if (QWindow* handle = windowHandle())
        handle->setTransientParent(host->windowHandle());
    if (over_ != host) {
        if (over_)
            over_->removeEventFilter(this);
        over_ = host;
        host->installEventFilter(this);
    }
}

// A box left shown, waiting for no answer, over a window that closes goes where a box would be
// shown now: else a later box over the main window would open under it.
bool StandingBox::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == over_ && e->type() == QEvent::Hide && isVisible() && !testAttribute(Qt::WA_ShowModal)) {
        over_->removeEventFilter(this);
        over_ = nullptr;
        QTimer::singleShot(0, this, [this] {
            if (!isVisible())
                return;
            standOver(boxHost(this));
            show();
        });
    }
    return QDialog::eventFilter(watched, e);
}

void tellBox(const QString& text)
{
    if (gpWarnBox && !gpWarnBox->isVisible()) {
        gpWarnBox->setText(text);
        gpWarnBox->exec();
        return;
    }
    WarnBox own(mainWindow());
    own.setText(text);
    own.exec();
}

bool askBox(const QString& question, QSize size)
{
    if (gpChooseBox && !gpChooseBox->isVisible() && QSize(gpChooseBox->boxWidth, gpChooseBox->boxHeight) == size) {
        gpChooseBox->setText(question);
        return gpChooseBox->exec() == 1;
    }
    ChooseBox own(mainWindow(), size.width(), size.height());
    own.setText(question);
    return own.exec() == 1;
}

WarnBox* noticeBox(const QString& text)
{
    auto* box = new WarnBox(mainWindow());
    QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->setText(text);
    box->show();
    return box;
}
