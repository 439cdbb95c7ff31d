// TdmConnection's title-bar handlers for the suite's screens. Each acts on the window that was
// active when its button was pressed; a handler whose dialogs take the activation meanwhile
// (the layout deletion) remembers that window first. With no active window of the program
// there is nothing to act on and a handler does nothing.
//
// The layout deletion only ever deletes entries that the listing of the folder "Config" itself
// gave, chosen by their names; a window's name is never made into a path. A name that is not a
// plain identifier (as every component name of the suite is) can own no file, so nothing of
// another folder can be reached through it, and the separator after the name spares the files
// of other windows whose names begin the same way ("frmDAV" and "frmDAVItens").

#include <QApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/uConnection.h"
#include "common/uMensagem.h"
#include "common/uPermissao.h"
#include "common/uSistema.h"
#include "common/uSistemaGui.h"
#include "common/uTelasSuite.h"
#include "common/ufrmTicket.h"
#include "platform/dataset/ClientDataset.h"
#include "platform/system/System.h"

bool ConfigTelaExcluida = false;

namespace {

// ---- Minimising -------------------------------------------------------------------------------

// The suite's sale screens whose entered items forbid minimising, asked in this order, each
// replacing the answer of the one before: whether its sale has no items, or nothing while the
// screen does not exist. The point-of-sale screen keeps its items itself; the second sale
// screen and the document screen enter theirs in the document datasets module. None of them
// exists in this program; a program of the suite sets them (common/uTelasSuite.h).
struct TelaDeVenda {
    const char* tela;
    std::optional<bool> (*semItens)();
};
bool Vazio(const platform::dataset::ClientDataset* itens) {
    return !itens || itens->recordCount() == 0;
}
// Without the document datasets module no item has been entered there.
std::optional<bool> DocumentoSemItens(const TTelaSuite* tela) {
    if (!tela) return std::nullopt;
    return Vazio(ItensDoDocumento());
}
constexpr TelaDeVenda kTelasDeVenda[] = {
    {"frmPDV",
     []() -> std::optional<bool> {
         if (!frmPDV) return std::nullopt;
         return Vazio(&frmPDV->cdsProdutosNF());
     }},
    {"frmSegundaVenda", [] { return DocumentoSemItens(frmSegundaVenda); }},
    {"frmNF", [] { return DocumentoSemItens(frmNF); }},
};

// ---- Saved layouts ----------------------------------------------------------------------------

constexpr int32_t kOperacaoExcluiConfiguracao = 112;
constexpr const char* kRecusaExclusao =
    "Voc? precisa de permiss?o para excluir arquivos de configura??o das tabelas";
constexpr const char* kSolicitacaoExclusao = "Deseja continuar?";
constexpr const char* kConfirmaExclusao =
    "Deseja excluir as configura??es de tela do usu?rio logado?\r\n\r\n"
    "Ao concordar, a tela ser? fechada ap?s a exclus?o das configura??es.";
constexpr const char* kExcluindo = "Excluindo arquivos, aguarde...";
constexpr const char* kNenhumArquivo = "N?o foram encontrados arquivos de configura??o.";
constexpr const char* kNaoExcluiu = "N?o foi poss?vel excluir ";
// Between the window's name and the rest of a layout file's name. A component name cannot
// hold it, so it ends the name.
constexpr char kSeparadorLayout = '.';

void Avisa(const std::string& texto) {
    MostraMensagem(MSG_WAR, texto, "", "", "", 0, "999", false);
}

bool NomeDeComponente(const std::string& nome) {
    return !nome.empty() && std::all_of(nome.begin(), nome.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

char Maiuscula(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A layout of the window: the user's code and the window's name (letter case aside, as the
// suite's file system compares names), then nothing or the separator and any text.
bool LayoutDaTela(const std::string& arquivo, const std::string& prefixo) {
    if (arquivo.size() < prefixo.size()) return false;
    for (size_t i = 0; i < prefixo.size(); ++i)
        if (Maiuscula(arquivo[i]) != Maiuscula(prefixo[i])) return false;
    return arquivo.size() == prefixo.size() || arquivo[prefixo.size()] == kSeparadorLayout;
}

// ---- Help search ------------------------------------------------------------------------------

// The configured base when it is an absolute web address with a host and nothing after its
// path; the default otherwise.
QByteArray BaseAjuda(const std::string& configurada) {
    const QUrl base(QString::fromStdString(configurada), QUrl::StrictMode);
    const bool web =
        base.scheme() == QLatin1String("https") || base.scheme() == QLatin1String("http");
    if (base.isValid() && web && !base.host().isEmpty() && !base.hasQuery() &&
        !base.hasFragment() && base.userInfo().isEmpty()) {
        QByteArray texto = base.toEncoded();
        while (texto.endsWith('/')) texto.chop(1);  // the search path brings its own
        return texto;
    }
    return TdmConnection::kSiteAjudaPadrao;
}

// The help site's search for a text: blanks become "+", every other character outside
// letters, digits and "-._~" is percent-encoded (UTF-8), so the text stays one query value.
QUrl EnderecoAjuda(const QByteArray& base, const QString& texto) {
    QByteArray busca = QUrl::toPercentEncoding(texto, " ");
    busca.replace(' ', '+');
    return QUrl::fromEncoded(base + "/faqs?&search=" + busca + "&commit=Buscar", QUrl::StrictMode);
}

}  // namespace

void TdmConnection::btCloseTela(QObject*) {
    if (QWidget* tela = TelaAtiva()) tela->close();
}

void TdmConnection::btMaximizeTela(QObject*) {
    QWidget* tela = TelaAtiva();
    if (!tela) return;
    const Qt::WindowStates outros =
        Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen;
    if (tela->windowState() & outros)
        tela->showNormal();
    else
        tela->showMaximized();
}

void TdmConnection::btMinimizeTela(QObject*) {
    bool minimiza = true;
    if (!MinimizaTelaComItens)
        for (const TelaDeVenda& t : kTelasDeVenda)
            if (const std::optional<bool> semItens = t.semItens()) minimiza = *semItens;
    if (!minimiza) {
        Avisa("Você não pode minimizar a tela com itens lançados");
        return;
    }
    // The whole program goes, as the platform minimises an application: every window it
    // shows.
    for (QWidget* janela : QApplication::topLevelWidgets()) {
        const Qt::WindowType tipo = janela->windowType();
        if (!janela->isVisible() || tipo == Qt::Popup || tipo == Qt::ToolTip) continue;
        janela->showMinimized();
    }
}

void TdmConnection::btDeleteConfig(QObject*) {
    // The dialogs below take the activation: the window is the one in front now.
    const QPointer<QWidget> tela = TelaAtiva();
    if (!PermissaoUsuario(kOperacaoExcluiConfiguracao, kRecusaExclusao, kSolicitacaoExclusao,
                          false))
        return;
    const std::string nome = tela ? tela->objectName().toStdString() : std::string();
    const std::string pasta = platform::system::programFolder() + "/Config/";

    MostraMensagem(MSG_CONF, kConfirmaExclusao, "", "", "", 0, "999", false);
    if (RetornoMensagem != 6) return;

    bool excluiu = false;
    MostraMensagem(MSG_WAIT, kExcluindo, "", "", "", 0, "999", false);
    try {
        std::error_code erro;
        if (std::filesystem::is_directory(pasta, erro)) {
            const std::string prefixo = std::to_string(UsuarioLogado) + nome;
            std::vector<std::filesystem::directory_entry> achados;
            if (NomeDeComponente(nome))
                for (const auto& entrada : std::filesystem::directory_iterator(pasta))
                    if (LayoutDaTela(entrada.path().filename().string(), prefixo))
                        achados.push_back(entrada);
            if (achados.empty()) Avisa(kNenhumArquivo);
            for (const auto& entrada : achados) {
                // A link is removed as a link: what it leads to is never touched.
                if (entrada.is_directory(erro)) continue;
                const std::string arquivo = entrada.path().filename().string();
                try {
                    if (std::filesystem::remove(entrada.path(), erro)) {
                        excluiu = true;
                    } else {
                        FechaMensagens();
                        Avisa(kNaoExcluiu + pasta + arquivo);
                    }
                } catch (const std::exception& e) {
                    Avisa(e.what());
                }
            }
        }
    } catch (...) {
        // The listing failed: the files already deleted stay deleted.
    }
    FechaMensagens();
    if (excluiu) {
        ConfigTelaExcluida = true;
        if (tela) tela->close();
    }
}

void TdmConnection::btHelpPesquisar(QObject*) {
    QWidget* tela = TelaAtiva();
    if (!tela) return;
    const std::string configurada = configini ? configini->readString("CONFIG", "SiteAjuda") : "";
    const QUrl endereco = EnderecoAjuda(BaseAjuda(configurada), tela->windowTitle());
    // What the browser makes of it is not reported.
    if (AbreUrl)
        AbreUrl(endereco);
    else
        QDesktopServices::openUrl(endereco);
}

void TdmConnection::btTicketABRETICKET(QObject*) {
    QWidget* tela = TelaAtiva();
    if (!tela) return;
    struct Libera {
        ~Libera() { LiberaObjeto(frmTicket); }
    } libera;
    if (!frmTicket) frmTicket = new TfrmTicket(nullptr);
    frmTicket->ParamCaptionTela = tela->objectName().toStdString();
    frmTicket->exec();
}
