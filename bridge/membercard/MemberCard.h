#pragma once

#include <QObject>

// Bridge object of the page; its operations are public slots.
class MemberCard : public QObject
{
    Q_OBJECT

public:
    explicit MemberCard(QObject *parent = nullptr);
};
