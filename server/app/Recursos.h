#pragma once

#include <QString>

//! The full path of a file of the program's resources (images, styles), which live in the
//! folder "resources" beside the program file.
QString CaminhoRecurso(const QString& Relativo);
