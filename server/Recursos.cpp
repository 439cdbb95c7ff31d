/*
 * Joins a relative resource path onto the program folder's resources directory.
 */
#include "server/Recursos.h"

#include "system/System.h"

QString CaminhoRecurso(const QString& Relativo) {
    return QString::fromStdString(platform::system::programFolder()) + "/resources/" + Relativo;
}
