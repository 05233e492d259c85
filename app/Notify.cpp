/*
 * Shows one notice as a frameless pop-up that stays on top. setItem() only stores the texts;
 * showAnimated() puts them into the labels, fades in, waits displayTime and leads to
 * hideAnimated(), which fades out, hides the window and reports through the disappeared callback.
 * A left click takes the same way out early. setItem() therefore has to come before
 * showAnimated().
 */
#include "app/Notify.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

Notify::Notify(int displayTime, QWidget *parent)
    : QWidget(parent)
    , displayTime(displayTime)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                   | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAttribute(Qt::WA_TranslucentBackground, true);

    background = new QLabel(this);
    background->move(0, 0);
    background->setObjectName(QStringLiteral("notify-background"));

    auto *row = new QHBoxLayout(background);
    iconLabel = new QLabel(background);
    iconLabel->setFixedWidth(40);
    iconLabel->setAlignment(Qt::AlignCenter);
    row->addWidget(iconLabel);
    row->addSpacing(5);

    auto *texts = new QVBoxLayout;
    titleLabel = new QLabel(background);
    titleLabel->setObjectName(QStringLiteral("notify-title"));
    contentLabel = new QLabel(background);
    contentLabel->setObjectName(QStringLiteral("notify-body"));
    QFont font = contentLabel->font();
    font.setPixelSize(12);
    contentLabel->setFont(font);
    texts->addWidget(titleLabel);
    texts->addWidget(contentLabel);
    row->addLayout(texts);

    setStyleSheet(QStringLiteral(
        "#notify-background {border: 1px solid #ccc;background:white;border-radius: 4px;} "
        "#notify-title{font-weight: bold;color: #333;font-size: 14px;}#notify-body{color: #444;}"
        "#notify-close-btn{ border: 0;color: #999;}#notify-close-btn:hover{ background: #ccc;}"));
}

void Notify::setItem(const NotifyItem &item)
{
    setIcon(item.icon);
    setTitle(item.title);
    setContent(item.content);
    setUrl(item.url);
    setFixedSize(NotifyManager::kWidth, NotifyManager::kHeight);
}

void Notify::showAnimated()
{
    show();
    titleLabel->setText(title);
    // An icon that does not load leaves its place empty.
    const QPixmap pixmap = QPixmap(icon).scaled(30, 30, Qt::KeepAspectRatio, Qt::FastTransformation);
    iconLabel->setPixmap(pixmap);
    // The background label is in no layout of the window, so it is sized by hand. Activating its
    // layout at once gives contentLabel its final width, which the shortening below measures.
    background->setFixedSize(size());
    background->layout()->activate();
    const QFontMetrics metrics(contentLabel->font());
    contentLabel->setText(metrics.elidedText(content, Qt::ElideRight, contentLabel->width() - 5));

    auto *animation = new QPropertyAnimation(this, "windowOpacity", this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(200);
    connect(animation, &QPropertyAnimation::finished, this, [this, animation] {
        animation->deleteLater();
        // The wait starts after the fade-in, so with a displayTime of 5000 the fade-out begins
        // about 5200 ms after showing. With this as context, the timer does nothing once the
        // pop-up is deleted.
        QTimer::singleShot(displayTime, this, [this] { hideAnimated(); });
    });
    animation->start();
}

void Notify::hideAnimated()
{
    auto *animation = new QPropertyAnimation(this, "windowOpacity", this);
    // Starting at the current opacity lets a click during the fade-in fade out from there without
    // a jump.
    animation->setStartValue(windowOpacity());
    animation->setEndValue(0.0);
    animation->setDuration(200);
    connect(animation, &QPropertyAnimation::finished, this, [this, animation] {
        hide();
        animation->deleteLater();
        // A copy: the manager may replace the callback while it runs.
        const auto report = disappeared;
        if (report)
            report();
    });
    animation->start();
}

void Notify::slideTo(const QPoint &topLeft, int ms)
{
    auto *animation = new QPropertyAnimation(this, "pos", this);
    animation->setStartValue(pos());
    animation->setEndValue(topLeft);
    animation->setDuration(ms);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QString Notify::shownContent() const
{
    return contentLabel->text();
}

void Notify::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A notice without an address is just dismissed by the click.
    if (!url.isEmpty())
        QDesktopServices::openUrl(QUrl(url));
    hideAnimated();
}

void Notify::install(NotifyManager *manager)
{
    // The pop-up gets no parent, so it lives until release() schedules its deletion.
    manager->setPopupFactory([](int displayTime) { return new Notify(displayTime); });
}
