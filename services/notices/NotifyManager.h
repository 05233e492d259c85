#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

// One queued desktop notice.
struct NotifyItem
{
    QString icon;
    QString title;
    QString content;
    QString url;
};

// One pop-up on screen. The widget itself lives with the GUI toolkit outside the services; the
// manager only places, slides and releases it.
class NotifyPopup
{
public:
    virtual ~NotifyPopup();
    virtual void setItem(const NotifyItem &item) = 0;
    virtual void moveTo(const QPoint &topLeft) = 0;
    virtual QPoint position() const = 0;
    // Slides from the present position to topLeft over ms milliseconds.
    virtual void slideTo(const QPoint &topLeft, int ms) = 0;
    // Fades in, stays displayTime, fades out, then calls disappeared (also after a click).
    virtual void showAnimated() = 0;
    // Deletes the pop-up once control is back in the event loop.
    virtual void release() = 0;

    std::function<void()> disappeared;
};

// The pop-up notices in the bottom-right corner of the primary screen: at most six on screen,
// the rest wait in order. GUI thread; callers on other threads are handed over by a queued call.
class NotifyManager : public QObject
{
    Q_OBJECT

public:
    using PopupFactory = std::function<NotifyPopup *(int displayTime)>;

    static constexpr int kWidth = 400;
    static constexpr int kHeight = 100;
    static constexpr int kSlotStep = 120;
    static constexpr int kSlideMs = 300;

    static NotifyManager *instance();

    explicit NotifyManager(QObject *parent = nullptr);
    ~NotifyManager() override;

    void notify(const QString &title, const QString &content, const QString &icon, QString url);

    // Where pop-ups come from; without one a notice is only written to the log.
    void setPopupFactory(PopupFactory factory);
    void setDisplayTime(int ms) { displayTime = ms; }

    int maximum() const { return maxCount; }
    QList<NotifyItem> waiting() const { return queue; }
    QList<NotifyPopup *> onScreen() const { return shown; }
    // Top-left point of the slot (0 = lowest) for the present screen.
    static QPoint slotPosition(int slot);

private:
    void showNext();
    void rearrange();
    void popupGone(NotifyPopup *popup);

    QList<NotifyItem> queue;
    QList<NotifyPopup *> shown;
    int maxCount = 6;
    int displayTime = 10000;
    PopupFactory factory;
};
