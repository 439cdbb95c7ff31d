/*
 * Builds resource paths under the "resources" folder of the program folder.
 */
#include "server/app/Recursos.h"

#include "platform/system/System.h"

QString CaminhoRecurso(const QString& Relativo) {
    return QString::fromStdString(platform::system::programFolder()) + "/resources/" + Relativo;
}
