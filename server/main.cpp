#include <QApplication>
#include <QTextStream>

#include "rest/Listener.h"
#include "server/ServerContainerUnit1.h"
#include "server/WebModuleUnit1.h"

int main(int argc, char** argv) {
    CriaServerContainer();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Comunicador Quillora");
    TWebModule1 modulo;
    platform::rest::Listener listener([&](const platform::rest::HttpRequest& r) { return modulo.Dispatch(r); });
    std::string erro;
    if (!listener.start(8080, &erro)) {
        QTextStream(stderr) << QString::fromStdString(erro) << "\n";
        return 1;
    }
    QTextStream(stdout) << "Listening on port " << listener.port() << "\n";
    int rc = app.exec();
    listener.stop();
    LiberaServerContainer();
    return rc;
}
