#pragma once

#include "services/notices/NotifyManager.h"

#include <QWidget>

class QLabel;

// The desktop pop-up of a notice: icon, bold title, one line of text; fades in and out.
class Notify : public QWidget, public NotifyPopup
{
    Q_OBJECT

public:
    explicit Notify(int displayTime, QWidget *parent = nullptr);

    void setIcon(const QString &value) { icon = value; }
    void setTitle(const QString &value) { title = value; }
    void setContent(const QString &value) { content = value; }
    void setUrl(const QString &value) { url = value; }

    void showAnimated() override;
    void hideAnimated();

    // NotifyPopup
    void setItem(const NotifyItem &item) override;
    void moveTo(const QPoint &topLeft) override { move(topLeft); }
    QPoint position() const override { return pos(); }
    void slideTo(const QPoint &topLeft, int ms) override;
    void release() override { deleteLater(); }

    QString shownContent() const;

    // Puts the notices of the manager on screen as these pop-ups.
    static void install(NotifyManager *manager);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    int displayTime;
    QString icon;
    QString title;
    QString content;
    QString url;
    QLabel *background;
    QLabel *iconLabel;
    QLabel *titleLabel;
    QLabel *contentLabel;
};
