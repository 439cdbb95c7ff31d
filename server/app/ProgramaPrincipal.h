#pragma once

#include <QString>

class QApplication;

//! Applies a visual style of the program's resources: the Fusion look dressed by the style
//! sheet "estilos/<Nome>.qss". False, with the reason in Erro, when the sheet cannot be read;
//! the program then keeps the platform's look.
bool AplicaEstilo(QApplication& App, const QString& Nome, QString* Erro);

//! Creates the application's forms and data modules in their fixed order; the first is the main
//! window frmMaster.
void CriaFormularios();

//! Shutdown: stops the main window's listener, frees the web module pool and the REST server
//! container, then the forms and data modules, the last created first.
void LiberaAplicacao();

//! The main block: from the request handler's module class to the end of the message loop and
//! the freeing of the forms. The REST server container must exist already. A signal ends the
//! message loop as closing the main window does (VigiaSinais).
int ProgramaPrincipal(int argc, char** argv);
