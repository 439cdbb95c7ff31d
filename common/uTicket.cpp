#include "common/uTicket.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "common/uDadosBanco.h"
#include "platform/db/Admission.h"
#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Shell.h"
#include "platform/system/System.h"
#include "platform/text/Text.h"

// Declared in the order the suite releases them at the end of the program.
TTIPOLANCAMENTO varTipoLancamento;
TvarROTAS varRotas;
std::vector<TPRODUTO_CONTROLE> ListaProdutoControle;
std::vector<TManifestoDest> ListaManifestoDest;
std::vector<TProdutoEstoque> ListaProdutoEstoque;
TBoletoRemessas varBoletoRemessas;
std::vector<TRecordSincDPL> ListaSincDPL;
std::vector<TRecordDeleteDPL> ListaDeleteDPL;
std::vector<TMOEDA_COTACAO> ListaMoedaCotacao;
std::vector<TRecordProdutoGrade> ListaProdutoGrade;
std::vector<TUPDATETABELAS> ListaUpdateTabelas;
std::vector<TDadosFB5_0> ListaDadosFB5_0;
TCONVERTER_PARA_NF varConverterParaNF;

std::string NomeMes(uint16_t Mes, int Abrevia) {
    static constexpr std::array<std::string_view, 12> kMeses = {
        "Janeiro", "Fevereiro", "Março",    "Abril",   "Maio",     "Junho",
        "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};
    if (Mes < 1 || Mes > 12) return {};
    std::string_view nome = kMeses[Mes - 1];
    if (Abrevia == 0) return std::string(nome);
    return platform::text::fromUtf16(platform::text::toUtf16(nome).substr(0, 3));
}

void TBoletoRemessas::Clear() {
    ID = 0;
    NUMEROORDEM = 0;
    DATA = 0;
    QUANTIDADE = 0;
    IDCARTEIRABOLETO = 0;
    VALORTOTAL = platform::Currency();
    IDBANCO = 0;
    BANCO.clear();
}

void TUPDATETABELAS::Clear() {
    // The record may be an element of the list: move the elements out first so that nothing
    // of *this is touched after it is gone.
    std::vector<TUPDATETABELAS> antigos;
    antigos.swap(ListaUpdateTabelas);
}

void PreencheParametrosConexao(platform::db::ConnectionParams& Params, const std::string& Usuario,
                               const std::string& Senha, const std::string& Banco) {
    Params.clear();
    Params.set("DriverID", "FB");
    Params.set("User_Name", Usuario);
    Params.set("Password", Senha);
    Params.set("CharacterSet", "ISO8859_1");
    Params.set("Database", Banco);
}

std::string SecaoBanco(int32_t Secao) {
    return Secao == 0 ? "BANCO_DADOS" : "BANCO_DADOS" + std::to_string(Secao);
}

void ConfiguraConexaoPrincipal(int32_t Secao, platform::db::ConnectionParams& FDConnection1) {
    const platform::ini::IniFile ini(platform::system::programFolder() + "/zelkconfig.ini");
    ConfiguraConexaoPrincipal(ini, Secao, FDConnection1);
}

void ConfiguraConexaoPrincipal(const platform::ini::IniFile& ini, int32_t Secao,
                               platform::db::ConnectionParams& FDConnection1) {
    const std::string secao = SecaoBanco(Secao);

    const std::string usuario = ini.readString(secao, "USERBD");
    const std::string senha = ini.readString(secao, "PASSBD");
    PreencheParametrosConexao(FDConnection1, usuario, senha, ini.readString(secao, "PATH"));

    DadosBanco.DriverID = "FB";
    DadosBanco.User_Name = usuario;
    DadosBanco.Password = senha;
    DadosBanco.CharacterSet = "ISO8859_1";
    DadosBanco.Database = ini.readString(secao, "CAMINHO");
    DadosBanco.IDEmpresa = ini.readInteger(secao, "EMPRESA", 0);
    DadosBanco.Server = ini.readString(secao, "IP");
    DadosBanco.Protocolo = "TCPIP";
}

bool ProgramaPAF(const std::string& CaminhoPrograma) {
    const size_t barra = CaminhoPrograma.rfind('/');
    const std::string nome =
        barra == std::string::npos ? CaminhoPrograma : CaminhoPrograma.substr(barra + 1);
    return platform::text::upperAscii(nome) == platform::text::upperAscii(kProgramaPAF);
}

void ExecutaAppBat() {
    // The shell is asked only for a file that is there: a missing batch file is the usual case
    // and must cost nothing.
    const std::string arquivo = platform::system::programFolder() + "/APP.BAT";
    std::error_code erro;
    if (!std::filesystem::is_regular_file(arquivo, erro)) return;
    platform::system::runDetached(arquivo);
}

// ---- The configuration file as it stands ------------------------------------------------------

namespace {

// What tells one version of a file from another without reading it.
struct EstadoArquivo {
    bool existe = false;
    dev_t dispositivo = 0;
    ino_t inode = 0;
    off_t tamanho = 0;
    timespec modificado{};
    timespec alterado{};

    static EstadoArquivo De(const struct stat& st) {
        return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const EstadoArquivo& o) const {
        return existe == o.existe && dispositivo == o.dispositivo && inode == o.inode &&
               tamanho == o.tamanho && modificado.tv_sec == o.modificado.tv_sec &&
               modificado.tv_nsec == o.modificado.tv_nsec && alterado.tv_sec == o.alterado.tv_sec &&
               alterado.tv_nsec == o.alterado.tv_nsec;
    }
};

EstadoArquivo EstadoDe(const std::string& caminho) {
    struct stat st {};
    if (stat(caminho.c_str(), &st) != 0) return {};
    return EstadoArquivo::De(st);
}

// A file's times come from a clock that moves in ticks (a few milliseconds here, two seconds
// on some file systems): a write in the tick of the last one leaves them alike. A reading
// taken while the last change is this recent is not trusted beyond the next call.
constexpr int64_t kMargemNs = 2'000'000'000;

bool Recente(const timespec& t, const timespec& agora) {
    const int64_t ns = (static_cast<int64_t>(agora.tv_sec) - t.tv_sec) * 1'000'000'000 +
                       (agora.tv_nsec - t.tv_nsec);
    return ns < kMargemNs;  // a time in the future counts as recent
}

struct Leitura {
    std::string caminho;
    EstadoArquivo estado;
    bool confiavel = false;  // no change was recent when it was read
    std::shared_ptr<const platform::ini::IniFile> ini;

    bool Vale(const std::string& c, const EstadoArquivo& e) const {
        return confiavel && caminho == c && estado == e;
    }
};

// Reads the file through one descriptor, and its state before and after: a reading that raced
// with a write is not trusted.
std::shared_ptr<const Leitura> LeArquivo(const std::string& caminho) {
    auto l = std::make_shared<Leitura>();
    l->caminho = caminho;
    int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat antes {};
    struct stat depois {};
    if (fd < 0 || fstat(fd, &antes) != 0 || !S_ISREG(antes.st_mode)) {
        if (fd >= 0) ::close(fd);
        l->estado = EstadoDe(caminho);
        l->confiavel = !l->estado.existe;
        l->ini = std::make_shared<const platform::ini::IniFile>(caminho);
        return l;
    }
    std::string texto;
    char buf[8192];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        texto.append(buf, static_cast<size_t>(n));
    }
    const bool estavel =
        fstat(fd, &depois) == 0 && EstadoArquivo::De(antes) == EstadoArquivo::De(depois);
    ::close(fd);
    timespec agora{};
    clock_gettime(CLOCK_REALTIME, &agora);
    l->estado = EstadoArquivo::De(antes);
    l->confiavel = estavel && !Recente(antes.st_mtim, agora) && !Recente(antes.st_ctim, agora);
    l->ini =
        std::make_shared<const platform::ini::IniFile>(platform::ini::IniFile::fromText(texto));
    return l;
}

void AplicaConfiguracaoBanco(const platform::ini::IniFile& ini) {
    const int chamadas = ini.readInteger("BANCO_DADOS", "CHAMADASBANCO", 0);
    platform::db::setAdmissionLimit(chamadas < 0    ? 0
                                    : chamadas == 0 ? platform::db::defaultAdmissionLimit()
                                                    : chamadas);
}

std::mutex g_mutexLeitura;
std::shared_ptr<const Leitura> g_ultimaLeitura;  // under g_mutexLeitura
std::atomic<uint64_t> g_leituras{0};
// Each thread keeps the reading it last used, so that an unchanged file costs no shared lock.
thread_local std::shared_ptr<const Leitura> t_leitura;

}  // namespace

std::shared_ptr<const platform::ini::IniFile> ConfiguracaoAtual() {
    const std::string caminho = platform::system::programFolder() + "/zelkconfig.ini";
    const EstadoArquivo estado = EstadoDe(caminho);
    if (t_leitura && t_leitura->Vale(caminho, estado)) return t_leitura->ini;

    std::lock_guard lock(g_mutexLeitura);
    if (!g_ultimaLeitura || !g_ultimaLeitura->Vale(caminho, estado)) {
        g_ultimaLeitura = LeArquivo(caminho);
        g_leituras.fetch_add(1, std::memory_order_relaxed);
        AplicaConfiguracaoBanco(*g_ultimaLeitura->ini);
    }
    t_leitura = g_ultimaLeitura;
    return t_leitura->ini;
}

uint64_t LeiturasConfiguracao() { return g_leituras.load(std::memory_order_relaxed); }

// ---- Stock of a product ------------------------------------------------------------------------

platform::Currency BuscaEstoque(platform::db::Connection& Conexao, int32_t IDProduto,
                                int32_t Empresa, int32_t LocalEstoque) {
    static constexpr const char* kSqlEstoque =
        "SELECT * FROM BUSCA_PRODUTOS(:PARAM,:PARAM_TIPO,1,:PARAM_EMPRESA,:PARAM_LOCALESTOQUE,"
        ":DATAI,:DATAF, 0)";
    try {
        platform::db::Query busca(Conexao);
        busca.setSQL(kSqlEstoque);
        busca.param("PARAM").setInteger(IDProduto);
        busca.param("PARAM_TIPO").setString("P");
        busca.param("PARAM_EMPRESA").setInteger(Empresa);
        busca.param("PARAM_LOCALESTOQUE").setInteger(LocalEstoque);
        const platform::DateTime hoje = platform::today();
        busca.param("DATAI").setDate(hoje);
        busca.param("DATAF").setDate(hoje);
        busca.open();
        if (busca.eof() || busca.field("ESTOQUETOTAL").isNull()) return {};
        return busca.field("ESTOQUETOTAL").asCurrency();
    } catch (const std::exception&) {
        // The stock shown on a report is informative: a failed look-up shows 0.
        return {};
    }
}
