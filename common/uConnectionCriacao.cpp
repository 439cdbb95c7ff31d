// The connection data module's creation: the start-up path (the configuration, the first use
// of the main connection, the network drive) and the triage of the main connection's errors.
// They call the start-up routines of the desktop (uTicketGui, uUnidadeRede), which themselves
// work on the module: this file sits above both.
#include <QCoreApplication>

#include <array>
#include <filesystem>

#include "common/uConnection.h"
#include "common/uTicketGui.h"
#include "common/uUnidadeRede.h"
#include "platform/db/ClientLibrary.h"
#include "platform/system/System.h"

namespace {

// What the original database driver writes before the errors it passes on from the server;
// the triage tells ordinary database errors apart by it.
constexpr const char* kPrefixoDriver = "[FireDAC][Phys][FB]";

// The grid-layout files looked for beside the program, and where each one's path goes.
struct LayoutGrade {
    const char* arquivo;
    std::string TParametros::*membro;
};
constexpr std::array<LayoutGrade, 4> kLayoutsGrade = {{
    {"DAV.XML", &TParametros::GridItensDAV},
    {"NFSP.XML", &TParametros::GridItensNFSP},
    {"NFET.XML", &TParametros::GridItensNFET},
    {"PDV.XML", &TParametros::GridItensPDV},
}};

bool ArquivoExiste(const std::string& caminho) {
    std::error_code erro;
    return std::filesystem::is_regular_file(caminho, erro);
}

}  // namespace

std::string BibliotecaClienteFirebird(const std::string& PastaPrograma, bool Relayhopper) {
    const std::string aoLado =
        PastaPrograma + (Relayhopper ? "/64/libfbclient.so" : "/libfbclient.so");
    return ArquivoExiste(aoLado) ? aoLado : platform::db::clientLibraryPath();
}

TdmConnection::TdmConnection() {
    // As the platform's form creation does, the global names the module before its creation
    // handler runs: the start-up configuration reaches the module through it.
    dmConnection = this;
    FDConnection1.OnError = [this](TFDConnection& s, const platform::db::Error& e) {
        FDConnection1Error(s, e);
    };
    FDConnection1.AfterCommit = [this](TFDConnection& s) { FDConnection1AfterCommit(s); };
    FDTransaction1.AfterCommit = [this](TFDTransaction& s) { FDTransaction1AfterCommit(s); };
    FDConnection1.Params().set("DriverID", "FB");
    FDConnection1.Params().set("CharacterSet", "ISO8859_1");
    FDConnectionPDV.Params().set("DriverID", "FB");
    FDConnection2.Params().set("DriverID", "FB");
    ApplicationEvents1.OnException = [this](QObject* s, const std::exception& e) {
        ApplicationEvents1Exception(s, e);
    };
    VinculaTEF();

    for (platform::dataset::QueryDataset* q :
         {&fdqBusca, &fdqBusca2, &fdqXML, &fdqUpdate, &fdqSINC, &fdqEmpresa, &SQLTimeOut})
        FDConnection1.Vincula(*q);
    FDConnectionPDV.Vincula(fdqEnvia);
    // The search, second search and XML groups take the client's own statements.
    for (platform::dataset::Provider* p : {&dspBusca, &dspBusca2, &dspXML})
        p->setAllowCommandText(true);
    // Both search groups are bound to the same handlers, which act on fdqBusca.
    for (platform::dataset::QueryDataset* q : {&fdqBusca, &fdqBusca2}) {
        q->events().beforeOpen = [this](platform::dataset::Dataset& d) { fdqBuscaBeforeOpen(d); };
        q->events().afterClose = [this](platform::dataset::Dataset& d) { fdqBuscaAfterClose(d); };
    }
    for (platform::dataset::ClientDataset* c : {&cdsBusca, &cdsBusca2})
        c->events().afterClose = [this](platform::dataset::Dataset& d) { cdsBuscaAfterClose(d); };
    fdqEmpresa.addSQL("SELECT * FROM EMPRESA");
    fdqEmpresa.addSQL("WHERE CODIGO = :PARAM");
    // Null until a caller names the company: a report run before that (a card receipt) reads
    // no company row.
    auto& empresa = fdqEmpresa.params().byName("PARAM");
    empresa.setDataType(platform::dataset::FieldType::Integer);
    empresa.setNull();
    SQLTimeOut.setSQL("select * from empresa");

    DataModuleCreate();
}

TdmConnection::~TdmConnection() {
    // While the work datasets still live: a transaction ended here lets them go.
    FDConnection1.Close();
    FDConnectionPDV.Close();
    if (dmConnection == this) dmConnection = nullptr;
}

void TdmConnection::DataModuleCreate() {
    try {
        // The report designer (Design) comes with the report environment.
        const std::string pasta = platform::system::programFolder();
        configini = std::make_unique<platform::ini::IniFile>(pasta + "/zelkconfig.ini");

        // The client library is linked into the program and was loaded when it started: the
        // choice is recorded for the suite's screens, not loaded here.
        const bool relayhopper =
            QCoreApplication::instance() &&
            QCoreApplication::instance()->objectName() == QLatin1String("Relayhopper");
        FDPhysFBDriverLink1.VendorLib = BibliotecaClienteFirebird(pasta, relayhopper);

        ConfiguraConexao(0);

        Comunicador = configini->readInteger("CONFIG", "Comunicador", 0) == 1;
        ZelkParametros.ForcaFocus = configini->readInteger("CONFIG", "FORCA_FOCUS", 0) == 1;
        ZelkParametros.ForcaFocusTEF = configini->readInteger("CONFIG", "FORCA_FOCUS_TEF", 1) == 1;
        DirRel = configini->readString("CONFIG", "LetraMapea", "c:");
        MinimizaTelaComItens = configini->readInteger("CONFIG", "MINIMIZATELACOMITENS", 0) != 0;
        if (DirRel.empty()) DirRel = pasta + "/";

        for (const LayoutGrade& l : kLayoutsGrade) {
            const std::string caminho = pasta + "/" + l.arquivo;
            ZelkParametros.*l.membro = ArquivoExiste(caminho) ? caminho : std::string();
        }

        // Normally the first use of FDConnection1, which connects here.
        Relatorio.LimpaVarRel();
        MapeiaUnidade();

        PerguntaRel.Ativo = false;
        PerguntaRel.AtivoDireto = true;
        VERSAO_PRODUCAO = true;
    } catch (...) {
        // The start-up goes on with what was done; a database error has passed the triage.
    }
}

void TdmConnection::FDConnection1Error(TFDConnection&, const platform::db::Error& AException) {
    if (TrataErroBanco(std::string(kPrefixoDriver) + AException.what())) PedeTerminoAplicacao();
}
