/*
 * Words the refusal of an action; a name of blanks alone counts as none.
 */
#include "services/NoRight.h"

QString NoRight::text(const QString &rightName)
{
    const QString plain = QStringLiteral("您无此操作权限");
    const QString name = rightName.trimmed();
    if (name.isEmpty())
        return plain;
    return plain + QStringLiteral("：需要“%1”权限，请联系管理员开通").arg(name);
}
