#pragma once

#include "services/notices/NotifyManager.h"

#include <QList>

// A desktop notice pop-up that only records what reached the screen:
//     NotifyManager::instance()->setPopupFactory([](int) { return new RecordedPopup; });
class RecordedPopup : public NotifyPopup
{
public:
    static QList<NotifyItem> &shown()
    {
        static QList<NotifyItem> items;
        return items;
    }
    void setItem(const NotifyItem &item) override { shown().append(item); }
    void moveTo(const QPoint &) override { }
    QPoint position() const override { return {}; }
    void slideTo(const QPoint &, int) override { }
    // Gone as soon as shown; the manager may release this pop-up inside the call, so it runs a copy.
    void showAnimated() override
    {
        if (const std::function<void()> gone = disappeared)
            gone();
    }
    void release() override { delete this; }
};
