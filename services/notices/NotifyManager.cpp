#include "services/notices/NotifyManager.h"

#include "services/ProcessLog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>

NotifyPopup::~NotifyPopup() = default;

NotifyManager *NotifyManager::instance()
{
    static NotifyManager manager;
    return &manager;
}

NotifyManager::NotifyManager(QObject *parent)
    : QObject(parent)
{
}

NotifyManager::~NotifyManager()
{
    // The program-wide manager ends after the application object; its pop-ups went with it.
    if (!QCoreApplication::instance())
        return;
    for (NotifyPopup *popup : qAsConst(shown)) {
        popup->disappeared = nullptr;
        delete popup;
    }
}

void NotifyManager::setPopupFactory(PopupFactory popupFactory)
{
    factory = std::move(popupFactory);
}

void NotifyManager::notify(const QString &title, const QString &content, const QString &icon,
                           QString url)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, title, content, icon, url] { notify(title, content, icon, url); },
            Qt::QueuedConnection);
        return;
    }
    if (!factory) {
        qDebug().noquote() << "notice (no screen):" << title << content;
        return;
    }
    queue.append(NotifyItem { icon, title, content, url });
    showNext();
}

QPoint NotifyManager::slotPosition(int slot)
{
    // The corner is read afresh each time: the task bar or the screen may have changed.
    QPoint corner;
    if (QScreen *screen = QGuiApplication::primaryScreen())
        corner = screen->availableGeometry().bottomRight();
    return QPoint(corner.x() - kWidth - 10, corner.y() - slot * kSlotStep - 110);
}

void NotifyManager::showNext()
{
    if (shown.size() >= maxCount || queue.isEmpty() || !factory)
        return;
    const NotifyItem item = queue.takeFirst();
    NotifyPopup *popup = factory(displayTime);
    popup->setItem(item);
    popup->moveTo(slotPosition(shown.size()));
    // Hold the slot and listen before showing: a pop-up may be gone by the time show returns.
    shown.append(popup);
    popup->disappeared = [this, popup] { popupGone(popup); };
    popup->showAnimated();
}

void NotifyManager::popupGone(NotifyPopup *popup)
{
    const bool wasShown = shown.removeAll(popup) > 0;
    rearrange();
    if (shown.size() + 1 == maxCount)
        QTimer::singleShot(kSlideMs, this, [this] { showNext(); });
    else
        showNext();
    // A second report of the same pop-up must not free it twice.
    if (wasShown)
        popup->release();
}

void NotifyManager::rearrange()
{
    for (int i = 0; i < shown.size(); ++i)
        shown.at(i)->slideTo(slotPosition(i), kSlideMs);
}
