#pragma once

// The suite's shared connection data module. Its one instance, dmConnection, is made by the
// program's main block after the main window and lives until shutdown; creating it runs the
// start-up configuration (zelkconfig.ini, the two connections, DadosBanco, APP.BAT, the network
// drive) and the first use of the main connection.
//
//     dmConnection->fdqBusca...                       // shared scratch datasets, main thread
//     platform::db::Query q(dmConnection->FDConnection1.Conexao());
//     if (dmConnection->ZelkParametros.ForcaFocusTEF) ...
//
// Main thread only: request threads never touch the module, its components or its fields.
//
// The module holds its parts as members, each declared in its own unit below it: the report
// environment Relatorio (common/uConnectionRelatorio.h), the card-payment handlers EventosTEF
// (common/uConnectionTEF.h) and the PAF-ECF file list (common/uConnectionPAF.h). Its creation,
// which calls the start-up routines of uTicketGui, is in uConnectionCriacao.cpp; its title-bar
// buttons in uConnectionTelas.cpp; its other handlers in uConnection.cpp.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/uConnectionRelatorio.h"
#include "common/uConnectionTEF.h"
#include "common/uEventosAplicacao.h"
#include "common/uFDComponentes.h"
#include "platform/dataset/ClientDataset.h"
#include "platform/dataset/Provider.h"
#include "platform/dataset/QueryDataset.h"
#include "platform/fiscal/FiscalPrinter.h"
#include "platform/fiscal/RegisterN.h"
#include "platform/fiscal/TefClient.h"
#include "platform/ini/IniFile.h"
#include "platform/money/Currency.h"
#include "platform/report/Report.h"

class QObject;
class QUrl;

//! The suite's working parameters carried by the module (most are not used by this program).
struct TParametros {
    int32_t Empresa = 0;
    std::string EmpresaUF;
    int32_t TamanhoGrid = 0;
    //! Code of the user who authorised the last protected operation.
    int32_t UserLiberou = 0;
    //! Person id of that user.
    int32_t PessoaLiberou = 0;
    bool Consulta = false;
    bool InverteCor = false;
    bool InverteCorCinza = false;
    bool GridBranca = false;
    //! Full paths of the grid-layout files DAV.XML, NFSP.XML, NFET.XML and PDV.XML beside the
    //! program, empty for a file that is not there.
    std::string GridItensDAV;
    std::string GridItensNFSP;
    std::string GridItensNFET;
    std::string GridItensPDV;
    std::string REL_ORCAMENTO_A4;
    std::string REL_PEDIDO_A4;
    std::string REL_PREVENDA_A4;
    std::string REL_COMPRA_A4;
    std::string REL_OS_A4;
    std::string IMPRESSORA_ORCAMENTO_A4;
    std::string IMPRESSORA_PEDIDO_A4;
    std::string IMPRESSORA_PREVENDA_A4;
    std::string IMPRESSORA_COMPRA_A4;
    std::string IMPRESSORA_OS_A4;
    bool IMPRIMEDIRETO_ORCAMENTO_A4 = false;
    bool IMPRIMEDIRETO_PEDIDO_A4 = false;
    bool IMPRIMEDIRETO_PREVENDA_A4 = false;
    bool IMPRIMEDIRETO_COMPRA_A4 = false;
    bool IMPRIMEDIRETO_OS_A4 = false;
    std::string REL_ORCAMENTO_CUPOM;
    std::string REL_PEDIDO_CUPOM;
    std::string REL_PREVENDA_CUPOM;
    std::string REL_COMPRA_CUPOM;
    std::string REL_OS_CUPOM;
    std::string IMPRESSORA_ORCAMENTO_CUPOM;
    std::string IMPRESSORA_PEDIDO_CUPOM;
    std::string IMPRESSORA_PREVENDA_CUPOM;
    std::string IMPRESSORA_COMPRA_CUPOM;
    std::string IMPRESSORA_OS_CUPOM;
    bool IMPRIMEDIRETO_ORCAMENTO_CUPOM = false;
    bool IMPRIMEDIRETO_PEDIDO_CUPOM = false;
    bool IMPRIMEDIRETO_PREVENDA_CUPOM = false;
    bool IMPRIMEDIRETO_COMPRA_CUPOM = false;
    bool IMPRIMEDIRETO_OS_CUPOM = false;
    //! Key FORCA_FOCUS of zelkconfig.ini is 1.
    bool ForcaFocus = false;
    //! Key FORCA_FOCUS_TEF of zelkconfig.ini is 1 (absent counts as 1).
    bool ForcaFocusTEF = false;
};

// uConnection::TPerguntaRel, the module's report switch, is declared with the report
// environment (common/uConnectionRelatorio.h).

struct TPessoaEmail {
    int32_t IDPessoa = 0;
    std::string email;
};

enum TVariaveisMovimento {
    tvmTotal,
    tvmJuros,
    tvmDescontos,
    tvmICMS,
    tvmICMSST,
    tvmPIS,
    tvmCofins,
    tvmIPI,
    tvmOutros,
    tvmCustoVenda,
    tvmCustoOriginal,
    tvmCustoMedio,
    tvmSeguro,
    tvmAcrescimo,
    tvmOutrosCustoFora,
    tvmTaxaCartao,
    tvmISS,
};

// tEstadoEcfSimulado, the state of the fiscal printer that the card-payment events simulate,
// comes with the card-payment handlers (common/uConnectionTEF.h).

//! The Firebird client library the module chose (its driver link).
struct TFDPhysFBDriverLink {
    //! The client library chosen at creation: libfbclient.so beside the program when present
    //! (the "64" subfolder for the application named "Relayhopper"), else the system's.
    std::string VendorLib;
};

class TdmConnection {
public:
    //! Makes the module and runs DataModuleCreate; dmConnection points at it from the start of
    //! its creation (the start-up configuration reaches the module through it). Never throws
    //! for a failure of the start-up: those are handled, or shown, inside.
    TdmConnection();
    //! Closes the connections (rolling back what their transactions left open); clears
    //! dmConnection when it points here.
    ~TdmConnection();
    TdmConnection(const TdmConnection&) = delete;
    TdmConnection& operator=(const TdmConnection&) = delete;

    // ---- Handlers ------------------------------------------------------------------------------

    //! The start-up path: configuration, connections, settings of section CONFIG, grid layouts,
    //! the report environment's first use of FDConnection1, the network drive, the report
    //! switch. Any failure silently skips the steps after it.
    void DataModuleCreate();
    //! Hands the error's text, marked as the database driver's, to TrataErroBanco and asks the
    //! application to end when the triage says so. The error itself goes on to its caller.
    void FDConnection1Error(TFDConnection& ASender, const platform::db::Error& AException);
    //! A commit that left FDTransaction1 active: commit it and start it again.
    void FDConnection1AfterCommit(TFDConnection& Sender);
    //! The same on the transaction, then TrimAppMemorySize.
    void FDTransaction1AfterCommit(TFDTransaction& Sender);
    //! An exception that reached the message loop: nothing for the operator, one line in the
    //! daily log.
    void ApplicationEvents1Exception(QObject* Sender, const std::exception& E);
    //! Gives free heap back to the system (at most twice a second) and lets the application
    //! handle its pending events. Main thread.
    void TrimAppMemorySize();
    //! Before fdqBusca or fdqBusca2 opens: no index order of an earlier use survives on fdqBusca.
    void fdqBuscaBeforeOpen(platform::dataset::Dataset& DataSet);
    //! After fdqBusca or fdqBusca2 closes: fdqBusca's parameter list is emptied.
    void fdqBuscaAfterClose(platform::dataset::Dataset& DataSet);
    //! After cdsBusca or cdsBusca2 closes: fdqBusca closes.
    void cdsBuscaAfterClose(platform::dataset::Dataset& DataSet);
    //! Appends a backup progress line to the main window's hidden memo mmBackup, if the window
    //! is there, and lets the application handle its pending events.
    void DataBaseBackupProgress(const std::string& AMessage);

    // ---- Services of the module filled by the PAF-ECF work -------------------------------------

    //! Writes the PAF-ECF file list into CaminhoArqPAF; throws when it cannot.
    void CriaMD5app();

    // ---- Connections and database services -----------------------------------------------------

    TFDConnection FDConnection1;
    TFDTransaction FDTransaction1{FDConnection1};
    TFDConnection FDConnectionPDV;
    TFDTransaction FDTransectionPDV{FDConnectionPDV};
    //! Kept for the suite's screens; never opened here.
    TFDConnection FDConnection2;
    TFDPhysFBDriverLink FDPhysFBDriverLink1;
    // The MS Access driver link, the wait cursor and the script runner (fdsScript) of the
    // suite's screens have no use in this program. DataBaseBackup reports its progress to
    // DataBaseBackupProgress; nothing here starts a backup.

    // ---- Work datasets
    // --------------------------------------------------------------------------- Shared scratch
    // datasets of the main thread, a query, its provider and a client dataset per group: each
    // routine closes the one it takes, gives it its statement and parameters, and leaves it so. The
    // data sources of the suite's screens (dsUpdate, dsSINC, dsEnvia, dsEmpresa) only show the
    // client datasets; this program has no such screen.

    platform::dataset::QueryDataset fdqBusca{FDConnection1.Conexao()};
    platform::dataset::Provider dspBusca{fdqBusca};
    platform::dataset::ClientDataset cdsBusca{dspBusca};
    platform::dataset::QueryDataset fdqBusca2{FDConnection1.Conexao()};
    platform::dataset::Provider dspBusca2{fdqBusca2};
    platform::dataset::ClientDataset cdsBusca2{dspBusca2};
    platform::dataset::QueryDataset fdqXML{FDConnection1.Conexao()};
    platform::dataset::Provider dspXML{fdqXML};
    platform::dataset::ClientDataset cdsXML{dspXML};
    platform::dataset::QueryDataset fdqUpdate{FDConnection1.Conexao()};
    platform::dataset::Provider dspUpdate{fdqUpdate};
    platform::dataset::ClientDataset cdsUpdate{dspUpdate};
    platform::dataset::QueryDataset fdqSINC{FDConnection1.Conexao()};
    platform::dataset::Provider dspSINC{fdqSINC};
    platform::dataset::ClientDataset cdsSINC{dspSINC};
    //! The sending group works on the second connection.
    platform::dataset::QueryDataset fdqEnvia{FDConnectionPDV.Conexao()};
    platform::dataset::Provider dspEnvia{fdqEnvia};
    platform::dataset::ClientDataset cdsEnvia{dspEnvia};

    //! The company row: "SELECT * FROM EMPRESA" / "WHERE CODIGO = :PARAM", PARAM an integer.
    platform::dataset::QueryDataset fdqEmpresa{FDConnection1.Conexao()};
    //! "select * from empresa"; used by no routine.
    platform::dataset::QueryDataset SQLTimeOut{FDConnection1.Conexao()};
    // fdqProdutos, the product query of the suite's screens, is opened by no routine here.

    // ---- Report environment (the report work fills the rest of it) ----------------------------

    //! The report component: template, script variables and report functions.
    platform::report::Report frxRelatorio;
    // frxdsRelatorio (over fdqEmpresa), frxdsRelatorio1, frxdsRelatorio2, frxUserDataSet1,
    // frxDesigner1, frxFDComponents1, the export filters, the report objects and the image
    // lists come with the report environment.

    // ---- PAF-ECF file list and card payments (common/uConnectionPAF.h, uConnectionTEF.h) -------
    // The PAF-ECF list is written by the fiscal layer's register N writer (there is no PAF
    // component to carry); AAC, LCB, BLOCOX, ECFVIRTUAL, BOLETO with FRBOLETO, ACBrCEP1, IdHTTP1
    // and SaveDialog1 have no use in this program.

    //! The card-payment component; its eight events are bound to EventosTEF at creation.
    //! No card terminal is set: a screen that takes card payments gives it one.
    platform::fiscal::TefClient TEF;
    //! The fiscal printer's events; none is bound (TEventosFiscais's ECF handlers are attached
    //! to nothing).
    platform::fiscal::FiscalPrinter ECF;
    //! How a card receipt's text is printed (at once, without a print dialog): set at creation
    //! to ImprimeComprovanteTEF; tests replace it. Empty, every receipt fails (answer 0).
    TImprimeNaoFiscal ImprimeComprovante;
    //! Prints a card receipt through ImprimeNaoFiscal (template "postef") and raises when it
    //! was not printed (ImprimeNaoFiscal has told the operator why).
    void ImprimeComprovanteTEF(const std::string& Texto);

    //! The list's N1 header from the current row of fdqBusca (a DESENVOLVEDORA row).
    void PreencherHeader(platform::fiscal::DeveloperHeader& Header);
    //! The configured private key's text (zelkconfig.ini [PAF] CHAVE_PRIVADA); nothing
    //! attaches the key handlers. They raise when the key file cannot be read.
    void PAFPAFGetKeyRSA(std::string& Chave);
    void EADGetChavePrivada(std::string& Chave);
    //! The configured public key's text (zelkconfig.ini [PAF] CHAVE_PUBLICA).
    void EADGetChavePublica(std::string& Chave);

    //! Binds TEF's events to EventosTEF and ImprimeComprovante to ImprimeComprovanteTEF (at
    //! creation).
    void VinculaTEF();
    //! The TEF and ECF handlers: their answers from estadoSimuladoEcf and TEFValor, printing
    //! through ImprimeComprovante.
    TEventosFiscais EventosTEF{
        estadoSimuladoEcf, TEFValor, [this](const std::string& Texto) {
            if (!ImprimeComprovante)
                throw std::runtime_error("impressão de comprovantes indisponível");
            ImprimeComprovante(Texto);
        }};

    //! Application-wide exceptions: OnException = ApplicationEvents1Exception.
    TApplicationEvents ApplicationEvents1;

    // ---- Fields --------------------------------------------------------------------------------

    //! Base folder of the report templates (key LetraMapea; "c:" when absent, the program
    //! folder when empty).
    std::string DirRel;
    TVariaveisMovimento VariaveisMovimento = tvmTotal;
    TParametros ZelkParametros;
    TPessoaEmail PessoaEmail;
    //! Key Comunicador of section CONFIG is 1.
    bool Comunicador = false;
    bool BloqueiaItem18 = false;
    //! Key MINIMIZATELACOMITENS of section CONFIG is not 0.
    bool MinimizaTelaComItens = false;
    bool Menor = false;
    int32_t IDECF = 0;
    int32_t IDPessoaEmail = 0;
    bool StandAlone = false;
    bool JustQuery = false;
    //! Folder of the PAF-ECF file list.
    std::string CaminhoArqPAF;
    //! Report design mode: "S" makes the report routine open the designer instead of printing.
    //! The main window writes "S" or "A" into it.
    std::string AtivaRelatorio;
    platform::Currency TEFValor;
    //! The company id of the main section (key EMPRESA).
    int32_t Empresa = 0;
    //! Set at the end of a creation that went through.
    bool VERSAO_PRODUCAO = false;
    std::string param_zelkmoor;
    std::string param_valor;
    std::string prmRelatorio;
    std::string prmRelatorioACBR;
    uConnection::TPerguntaRel PerguntaRel;
    std::string PARAM_MD5;
    int32_t IndiceTransacaoTef = 0;
    tEstadoEcfSimulado estadoSimuladoEcf = tpsLivre;
    std::string pathBackUp;
    std::string pathOldDB;
    std::string pathNewDB;
    std::string pathDirectoryBackUp;
    int32_t Var_ListaIDProduto = 0;
    int32_t Var_ListaIDLista = 0;

    // ---- Report environment: look-up, run, preview and e-mail (uConnectionRelatorio*.cpp) ------

    //! 1 while an e-mail is being prepared.
    int Tag = 0;

    // ---- Supervisor authorisation and screen helpers (uPermissao, uConnectionTelas) -----------

    // Who is logged in, for PermissaoUsuario. The suite's login window (fdqLoginCODIGO,
    // fdqLoginPERMITESEMSENHA) and its PDV configuration (fdqConfigPDV_USASEGUR) give these;
    // this program has neither, so they start at 0 (no user, password mode) and only code of
    // the program that sets them changes them.

    //! CODIGO in USUARIOS of the user logged into the suite.
    int32_t UsuarioLogado = 0;
    //! 1 when the logged user may release operations without typing a password.
    int32_t UsuarioLogadoLibera = 0;
    //! 1 when consent is given by security code instead of user and password.
    int32_t LiberacaoPorCodigo = 0;
    //! Person id of the logged employee: the main window's IDFuncionario, which the main window
    //! sets to 0 when it shows and nothing changes afterwards.
    int32_t FuncionarioLogado = 0;

    // The title-bar buttons of the suite's screens: each acts on the active window (TelaAtiva);
    // none reads Sender. Main thread.

    //! Closes the active window (with its own close event).
    void btCloseTela(QObject* Sender);
    //! A window in normal state is maximised; any other returns to normal.
    void btMaximizeTela(QObject* Sender);
    //! Minimises every window of the program unless a sale screen of the suite holds items and
    //! MinimizaTelaComItens is off; then warns.
    void btMinimizeTela(QObject* Sender);
    //! After the authorisation of operation 112 and a confirmation, deletes the logged user's
    //! saved layouts of the active window: the files of "Config" beside the program named
    //! UsuarioLogado and the window's name, alone or followed by "." and any text (letter case
    //! aside). Closes the window when a file went. A window whose name is not a plain
    //! identifier has no files.
    void btDeleteConfig(QObject* Sender);
    //! Opens the help site's search for the active window's title in the desktop's browser:
    //! key SiteAjuda of section CONFIG (an absolute http or https address; else
    //! kSiteAjudaPadrao), "/faqs?&search=", the title form-encoded, "&commit=Buscar".
    void btHelpPesquisar(QObject* Sender);
    //! Shows a fresh support-ticket window (frmTicket) modally, named after the active window,
    //! and releases it when it closes.
    void btTicketABRETICKET(QObject* Sender);

    //! Hands an address to the desktop's browser; null: QDesktopServices::openUrl.
    std::function<bool(const QUrl&)> AbreUrl;
    static constexpr const char* kSiteAjudaPadrao = "https://ajuda.zelkmoor.com.br";

private:
    bool fCancelado = false;
    //! zelkconfig.ini beside the program, read at creation.
    std::unique_ptr<platform::ini::IniFile> configini;

public:
    //! The report environment: look-up, run, preview and e-mail of the report templates
    //! (common/uConnectionRelatorio.h), bound to the members above. The designer is made when a
    //! template is designed, not at creation.
    //!
    //!     dmConnection->Relatorio.LimpaVarRel();
    //!     dmConnection->prmRelatorio = "vendas";
    //!     dmConnection->Relatorio.ShowReport();
    TAmbienteRelatorio Relatorio{frxRelatorio,     FDConnection1.Conexao(),
                                 fdqBusca,         fdqEmpresa,
                                 configini,        DirRel,
                                 AtivaRelatorio,   param_zelkmoor,
                                 param_valor,      prmRelatorio,
                                 prmRelatorioACBR, PerguntaRel,
                                 Empresa,          Tag};
};

extern TdmConnection* dmConnection;

//! Set when btDeleteConfig deleted a saved layout, just before it closed the window.
extern bool ConfigTelaExcluida;

//! The Firebird client library for a program folder: "libfbclient.so" there (or in its "64"
//! subfolder when Relayhopper) when the file exists, else the library the process has loaded.
std::string BibliotecaClienteFirebird(const std::string& PastaPrograma, bool Relayhopper);
