// Supervisor authorisation. The statements run on private queries of FDConnection1: inside
// FDTransaction1 while it is active (so they see what it wrote and the audit row goes with it),
// otherwise each in a transaction of its own, committed when done. Every value that the
// operator typed is bound as a parameter. One catch in PermissaoUsuario turns a refusal and
// every failure into the same message.

#include "common/uPermissao.h"

#include <stdexcept>

#include "common/uConnection.h"
#include "common/uMD5.h"
#include "common/uMensagem.h"
#include "common/uSistema.h"
#include "platform/db/Query.h"

namespace {

constexpr const char* kTela = "NÃO IMPLEMENTADO";
constexpr const char* kTitulo = "PERMISSÃO DE USUÁRIO";
constexpr const char* kPedeSenha = "Digite a senha com permissão:";
constexpr const char* kPedeCodigo = "Digite a senha de Segurança:";
constexpr const char* kRecusaPadrao = "Esse uSUÁRio não tem permiSSÃO para isso";
constexpr const char* kFalha = "não foi possível enviar a solicitação!";
constexpr const char* kTituloFalha = "OPS, ALGO DEU ERRADO!";

// Does the logged user hold the permission himself (for this operation or for every one)?
constexpr const char* kSqlProprio =
    "SELECT E.* FROM USUARIOS_ESPECIAIS E\n"
    "WHERE E.IDUSUARIOS = :PARAM1\n"
    "AND ((E.IDCONFIGESPECIAL = :PARAM2) OR (E.IDCONFIGESPECIAL = 0))";

// The releasing user, first by his permission for this operation, then by the general one
// (operation 0); by security code alone, or by password and user name.
constexpr const char* kSqlCodigoOperacao =
    "SELECT T.*, E.*\n"
    "FROM USUARIOS T\n"
    "  INNER JOIN USUARIOS_ESPECIAIS E ON T.CODIGO = E.IDUSUARIOS\n"
    "WHERE 1=1\n"
    "  AND T.CODIGOSEGUR = :PARAM1\n"
    "  AND ((E.IDCONFIGESPECIAL = :PARAM2))";
constexpr const char* kSqlSenhaOperacao =
    "SELECT T.*, E.*\n"
    "FROM USUARIOS T\n"
    "  INNER JOIN USUARIOS_ESPECIAIS E ON T.CODIGO = E.IDUSUARIOS\n"
    "WHERE 1=1\n"
    "  AND T.SENHA = :PARAM AND T.USUARIO = :PARAM1\n"
    "  AND ((E.IDCONFIGESPECIAL = :PARAM2))";
constexpr const char* kSqlCodigoGeral =
    "SELECT T.*, E.* FROM USUARIOS T\n"
    "  INNER JOIN USUARIOS_ESPECIAIS E ON T.CODIGO = E.IDUSUARIOS\n"
    "WHERE T.CODIGOSEGUR = :PARAM1\n"
    "  AND ((E.IDCONFIGESPECIAL = 0))";
constexpr const char* kSqlSenhaGeral =
    "SELECT T.*, E.* FROM USUARIOS T\n"
    "INNER JOIN USUARIOS_ESPECIAIS E ON T.CODIGO = E.IDUSUARIOS\n"
    "WHERE T.SENHA = :PARAM AND T.USUARIO = :PARAM1\n"
    "AND ((E.IDCONFIGESPECIAL = 0))";

constexpr const char* kSqlAuditoria =
    "insert into LOG_LIBERACAO (TELA, CODIGOLIBERACAO, MENSAGEM, MENSAGEMDETALHES, "
    "USUARIOSISTEMA, USUARIOLIBEROU, DATAHORA)\n"
    "values (:TELA, :CODIGOLIBERACAO, :MENSAGEM, :MENSAGEMDETALHES, :USUARIOSISTEMA, "
    ":USUARIOLIBEROU, CURRENT_TIMESTAMP)";

// The operator's refusal: the caller's text, shown as the failure's details.
class Recusa : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

TdmConnection& Modulo() {
    if (!dmConnection) throw std::runtime_error("O módulo de conexão não foi criado.");
    return *dmConnection;
}

// FDTransaction1 while it is active; none (a transaction of the statement's own) otherwise.
platform::db::Transaction* TransacaoPrincipal(TdmConnection& dm) {
    return dm.FDTransaction1.Active() ? &dm.FDTransaction1.Transacao() : nullptr;
}

// Who asks for the release, each value from the caller or else from the data module.
struct Solicitante {
    int32_t usuario;
    int32_t funcionario;
    bool libera;
    bool porCodigo;
};

// The decision on the first row of a selection of the releasing user (no row: every column
// null): true when he may release.
bool Decide(TdmConnection& dm, const Solicitante& quem, const platform::db::Query& q) {
    TParametros& p = dm.ZelkParametros;
    const bool achou = !q.eof() && !q.field("CODIGO").isNull();
    if (achou) {
        p.UserLiberou = q.field("CODIGO").asInteger();
        p.PessoaLiberou = q.field("IDPESSOA").asInteger();
    } else {
        p.UserLiberou = quem.usuario;
        p.PessoaLiberou = quem.funcionario;
    }
    return achou && !q.field("PERMITE").isNull() && q.field("PERMITE").asInteger() == 1;
}

// A refusal or a failure, told once; a dialog that cannot be shown leaves only the answer.
void MostraFalha(const char* detalhes) {
    try {
        MostraMensagem(ERR_OTHER, kFalha, kTituloFalha, detalhes, "", 0, "999", false);
    } catch (...) {
    }
}

}  // namespace

std::string MaiusculasAZ(std::string_view Texto) {
    std::string s(Texto);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void RegistraLiberacao(std::string_view Tela, std::string_view Mensagem, std::string_view Detalhes,
                       int32_t CodigoLiberacao, int32_t UsuarioSistema, int32_t UsuarioLiberou) {
    try {
        TdmConnection& dm = Modulo();
        platform::db::Query q(dm.FDConnection1.Conexao(), TransacaoPrincipal(dm));
        q.setSQL(kSqlAuditoria);
        q.param("TELA").setString(std::string(Tela));
        q.param("CODIGOLIBERACAO").setInteger(CodigoLiberacao);
        q.param("MENSAGEM").setString(std::string(Mensagem));
        q.param("MENSAGEMDETALHES").setString(std::string(Detalhes));
        q.param("USUARIOSISTEMA").setInteger(UsuarioSistema);
        q.param("USUARIOLIBEROU").setInteger(UsuarioLiberou);
        q.execute();
    } catch (...) {
        // The release counts all the same; a database error has passed the connection's
        // triage.
    }
}

namespace {

// The logged user himself (whatever PERMITE says): true when he may release on his own.
bool LiberaOProprio(platform::db::Query& q, const Solicitante& quem, int32_t Operacao) {
    q.setSQL(kSqlProprio);
    q.param("PARAM1").setInteger(quem.usuario);
    q.param("PARAM2").setInteger(Operacao);
    q.open();
    if (!q.eof() && quem.libera) return true;
    q.close();
    return false;
}

// Asks for a password or a code; false when the operator gives up.
bool PedeLiberacao(const Solicitante& quem, const std::string& solicitacao) {
    const char* padrao = quem.porCodigo ? kPedeCodigo : kPedeSenha;
    MostraMensagem(quem.porCodigo ? MSG_SECURITY : MSG_PASSWORD,
                   solicitacao.empty() ? padrao : solicitacao, kTitulo, "", "", 0, "999", false);
    return !(RetornoMensagem == 0 || RetornoMensagem == 2 || RetornoMensagem == 3);
}

// Selects the user who typed in: with the operation's own permission, else in general.
void SelecionaQuemLibera(platform::db::Query& q, const Solicitante& quem, int32_t Operacao) {
    // Only the digest of what was typed is kept; the typed text is dropped at once.
    const std::string digest = MD5Duplo(MaiusculasAZ(SenhaDigitada));
    const std::string usuario = MaiusculasAZ(UsuarioDigitado);
    SenhaDigitada.assign(SenhaDigitada.size(), '\0');
    SenhaDigitada.clear();

    auto seleciona = [&](const char* sql, bool comOperacao) {
        q.close();
        q.setSQL(sql);
        if (quem.porCodigo) {
            q.param("PARAM1").setString(digest);
        } else {
            q.param("PARAM").setString(digest);
            q.param("PARAM1").setString(usuario);
        }
        if (comOperacao) q.param("PARAM2").setInteger(Operacao);
        q.open();
    };
    seleciona(quem.porCodigo ? kSqlCodigoOperacao : kSqlSenhaOperacao, true);
    if (q.eof()) seleciona(quem.porCodigo ? kSqlCodigoGeral : kSqlSenhaGeral, false);
}

}  // namespace

bool PermissaoUsuario(int32_t Operacao, std::string_view TextoRecusa,
                      std::string_view TextoSolicitacao, bool, std::optional<int32_t> UsuarioLogado,
                      std::optional<int32_t> FuncionarioLogado,
                      std::optional<int32_t> UsuarioLogadoLibera,
                      std::optional<int32_t> LiberacaoPorCodigo) {
    LiberaEntrada();
    const std::string solicitacao(TextoSolicitacao);
    try {
        TdmConnection& dm = Modulo();
        const Solicitante quem{UsuarioLogado.value_or(dm.UsuarioLogado),
                               FuncionarioLogado.value_or(dm.FuncionarioLogado),
                               UsuarioLogadoLibera.value_or(dm.UsuarioLogadoLibera) == 1,
                               LiberacaoPorCodigo.value_or(dm.LiberacaoPorCodigo) == 1};
        auto audita = [&] {
            RegistraLiberacao(kTela, solicitacao, "", Operacao, quem.usuario,
                              dm.ZelkParametros.UserLiberou);
        };

        platform::db::Query q(dm.FDConnection1.Conexao(), TransacaoPrincipal(dm));
        dm.ZelkParametros.UserLiberou = quem.usuario;
        dm.ZelkParametros.PessoaLiberou = quem.funcionario;

        if (LiberaOProprio(q, quem, Operacao)) {
            audita();
            return true;
        }
        if (!PedeLiberacao(quem, solicitacao)) return false;
        SelecionaQuemLibera(q, quem, Operacao);
        if (!Decide(dm, quem, q))
            throw Recusa(TextoRecusa.empty() ? kRecusaPadrao : std::string(TextoRecusa));
        audita();
        return true;
    } catch (const std::exception& e) {
        MostraFalha(e.what());
    } catch (...) {
        MostraFalha("");
    }
    return false;
}
