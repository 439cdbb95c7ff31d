#include "common/uFechaPDV.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "common/uTicket.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/QueryDataset.h"
#include "platform/db/Query.h"
#include "platform/system/System.h"
#include "platform/text/Text.h"

TDadosPIX DadosPIX;
std::string TextoPIX;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }

// Bytes of a UTF-8 sequence are all 0x80 or above, so testing single bytes against ASCII
// classes keeps or drops whole characters.
template <typename Keep>
std::string filter(std::string_view texto, Keep keep) {
    std::string out;
    out.reserve(texto.size());
    for (char c : texto)
        if (keep(c)) out += c;
    return out;
}

std::string replaceChar(std::string_view texto, char from, char to) {
    std::string out(texto);
    for (char& c : out)
        if (c == from) c = to;
    return out;
}

// Check digit of the modulo-11 scheme shared by CPF and CNPJ.
int checkDigit(std::string_view digits, const int* weights) {
    int sum = 0;
    for (size_t i = 0; i < digits.size(); ++i) sum += (digits[i] - '0') * weights[i];
    int d = 11 - sum % 11;
    return d > 9 ? 0 : d;
}

// The first n characters when they are all digits; empty otherwise. A multi-byte character
// among them fails the digit test on its first byte.
std::string_view leadingDigits(std::string_view texto, size_t n) {
    if (texto.size() < n) return {};
    std::string_view head = texto.substr(0, n);
    for (char c : head)
        if (!isDigit(c)) return {};
    return head;
}

constexpr std::array<std::string_view, 10> kCentenas = {
    "",           "CEM",        "DUZENTOS",   "TREZENTOS",  "QUATROCENTOS",
    "QUINHENTOS", "SEISCENTOS", "SETECENTOS", "OITOCENTOS", "NOVECENTOS"};
constexpr std::array<std::string_view, 10> kDezenas = {
    "",          "",         "VINTE",   "TRINTA",  "QUARENTA",
    "CINQUENTA", "SESSENTA", "SETENTA", "OITENTA", "NOVENTA"};
constexpr std::array<std::string_view, 10> kDezADezenove = {
    "DEZ",    "ONZE",      "DOZE",      "TREZE",   "QUATORZE",
    "QUINZE", "DEZESSEIS", "DEZESSETE", "DEZOITO", "DEZENOVE"};
constexpr std::array<std::string_view, 10> kUnidades = {"",      "UM",   "DOIS", "TRES", "QUATRO",
                                                        "CINCO", "SEIS", "SETE", "OITO", "NOVE"};

std::string centenaExtenso(int grupo) {
    int c = grupo / 100, d = grupo / 10 % 10, u = grupo % 10;
    std::string s;
    if (c > 0) s = (c == 1 && grupo > 100) ? "CENTO" : std::string(kCentenas[c]);
    if (d == 1) {
        if (!s.empty()) s += " E ";
        s += kDezADezenove[u];
        return s;
    }
    if (!s.empty() && d > 0) s += " E ";
    if (d > 1) s += kDezenas[d];
    if (u > 0) {
        if (!s.empty()) s += " E ";
        s += kUnidades[u];
    }
    return s;
}

}  // namespace

std::string SoNumeros(std::string_view Texto) { return filter(Texto, isDigit); }

std::string SomenteLetrasNumeros(std::string_view Texto) {
    return filter(Texto, [](char c) { return isDigit(c) || isCapital(c); });
}

std::string TiraPonto(std::string_view Texto) {
    if (Texto.empty()) return "0";
    return filter(Texto, [](char c) { return c != '.'; });
}

std::string QuotedString(std::string_view S) {
    std::string out = "'";
    for (char c : S) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

std::string StrDateToSQLDate(std::string_view varData) { return replaceChar(varData, '/', '.'); }

std::string FormatValorPix(std::string_view Valor) { return replaceChar(Valor, ',', '.'); }

std::string FormatarCPFCNPJ(std::string_view Texto) {
    std::u16string t = platform::text::toUtf16(Texto);
    std::u16string out;
    if (t.size() == 11) {
        out =
            t.substr(0, 3) + u"." + t.substr(3, 3) + u"." + t.substr(6, 3) + u"-" + t.substr(9, 2);
    } else if (t.size() == 14) {
        out = t.substr(0, 2) + u"." + t.substr(2, 3) + u"." + t.substr(5, 3) + u"/" +
              t.substr(8, 4) + u"-" + t.substr(12, 2);
    }
    return platform::text::fromUtf16(out);
}

std::string FormataFone(std::string_view Texto) {
    static constexpr std::array<std::string_view, 7> kMascaras = {
        "9999-9999;0;_",           // 8 digits
        "9 9999-9999;0;_",         // 9
        "(99) 9999-9999;0;_",      // 10
        "(99)9 9999-9999;0;_",     // 11
        "(999)9 9999-9999;0;_",    // 12
        "9 (999)9 9999-9999;0;_",  // 13
        "99 (999)9 9999-9999;0;_"  // 14
    };
    std::string digitos = SoNumeros(Texto);
    if (digitos.empty()) return {};
    if (digitos.size() < 8 || digitos.size() > 14) return std::string(Texto);
    return AplicaMascara(kMascaras[digitos.size() - 8], digitos);
}

std::string AplicaMascara(std::string_view Mascara, std::string_view Valor) {
    std::u16string mask = platform::text::toUtf16(Mascara);
    std::u16string valor = platform::text::toUtf16(Valor);

    // The pattern ends at the first unescaped ";"; the flag that follows says whether the value
    // carries the literal characters too (anything but "0" means it does).
    size_t fim = 0;
    while (fim < mask.size() && mask[fim] != u';') fim += mask[fim] == u'\\' ? 2 : 1;
    fim = std::min(fim, mask.size());
    bool valorComLiterais = true;
    if (fim + 1 < mask.size()) valorComLiterais = mask[fim + 1] != u'0';

    // Positions that take one character of the value; anything else is copied as a literal.
    static constexpr std::u16string_view kPosicoes = u"LlAaCc09#";
    enum class Caixa { Nenhuma, Alta, Baixa } caixa = Caixa::Nenhuma;
    std::u16string out;
    size_t v = 0;
    auto proximo = [&]() -> char16_t { return v < valor.size() ? valor[v++] : u' '; };
    for (size_t i = 0; i < fim; ++i) {
        char16_t m = mask[i];
        switch (m) {
            case u'>':
                caixa = Caixa::Alta;
                break;
            case u'<':
                if (i + 1 < fim && mask[i + 1] == u'>') {
                    caixa = Caixa::Nenhuma;
                    ++i;
                } else {
                    caixa = Caixa::Baixa;
                }
                break;
            case u'!':
                break;
            default:
                if (kPosicoes.find(m) != std::u16string_view::npos) {
                    char16_t c = proximo();
                    if (caixa == Caixa::Alta && c >= u'a' && c <= u'z') c -= 32;
                    if (caixa == Caixa::Baixa && c >= u'A' && c <= u'Z') c += 32;
                    out += c;
                } else {
                    if (m == u'\\' && i + 1 < fim) m = mask[++i];
                    out += m;
                    if (valorComLiterais && v < valor.size()) ++v;
                }
                break;
        }
    }
    return platform::text::fromUtf16(out);
}

bool ValidaCPF(std::string_view CPF) {
    static constexpr int kPesos1[] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
    static constexpr int kPesos2[] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    std::string_view d = leadingDigits(CPF, 11);
    if (d.empty()) return false;
    if (d.find_first_not_of(d[0]) == std::string_view::npos) return false;
    return checkDigit(d.substr(0, 9), kPesos1) == d[9] - '0' &&
           checkDigit(d.substr(0, 10), kPesos2) == d[10] - '0';
}

bool ValidaCNPJ(std::string_view CNPJ) {
    static constexpr int kPesos1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static constexpr int kPesos2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    std::string_view d = leadingDigits(CNPJ, 14);
    if (d.empty()) return false;
    return checkDigit(d.substr(0, 12), kPesos1) == d[12] - '0' &&
           checkDigit(d.substr(0, 13), kPesos2) == d[13] - '0';
}

std::string CentenaExtenso(std::string_view Grupo) {
    if (Grupo.empty() || Grupo.size() > 3) return {};
    int valor = 0;
    for (char c : Grupo) {
        if (!isDigit(c)) return {};
        valor = valor * 10 + (c - '0');
    }
    return centenaExtenso(valor);
}

std::string ValorExtenso(bool Moeda, platform::Currency Valor) {
    // Everything is decided on the absolute amount rounded to whole centavos (half away from
    // zero, as the amount would be printed), so 0.999 reads "UM REAL" and -1 reads like 1.
    unsigned __int128 bruto = Valor.raw() < 0 ? -static_cast<__int128>(Valor.raw()) : Valor.raw();
    auto totalCentavos = static_cast<uint64_t>((bruto + 50) / 100);
    uint64_t reais = totalCentavos / 100;
    auto centavos = static_cast<int>(totalCentavos % 100);

    const int trilhoes = static_cast<int>(reais / 1000000000000ULL % 1000);
    const int bilhoes = static_cast<int>(reais / 1000000000ULL % 1000);
    const int milhoes = static_cast<int>(reais / 1000000ULL % 1000);
    const int milhares = static_cast<int>(reais / 1000ULL % 1000);
    const int unidades = static_cast<int>(reais % 1000);

    std::string s;
    auto grupoGrande = [&s](int valor, const char* singular, const char* plural) {
        std::string w = centenaExtenso(valor);
        if (w.empty()) return;
        if (!s.empty()) s += ", ";
        s += w;
        s += valor == 1 ? singular : plural;
    };
    grupoGrande(trilhoes, " TRILHAO", " TRILHOES");
    grupoGrande(bilhoes, " BILHAO", " BILHOES");
    grupoGrande(milhoes, " MILHAO", " MILHOES");
    grupoGrande(milhares, " MIL", " MIL");
    if (std::string w = centenaExtenso(unidades); !w.empty()) {
        if (!s.empty()) s += centavos == 0 ? " E " : ", ";
        s += w;
    }

    const char* real = Moeda ? "REAL" : "";
    const char* reaisNome = Moeda ? "REAIS" : "";
    if (milhares == 0 && unidades == 0)
        s += std::string(" DE ") + reaisNome;
    else
        s += std::string(" ") + (reais == 1 ? real : reaisNome);
    if (reais == 0) s.clear();

    if (std::string w = centenaExtenso(centavos); !w.empty()) {
        if (!s.empty()) s += " E ";
        s += w + " ";
        if (Moeda) s += w == "UM" ? "CENTAVO" : "CENTAVOS";
    }
    // Only an amount of exactly nothing reads "ZERO"; a fraction of a centavo reads nothing.
    if (Valor.raw() == 0) s = "ZERO";
    return s;
}

std::string DataExtenso(platform::DateTime Data) {
    platform::DateParts p = platform::decodeDateTime(Data);
    return std::to_string(p.day) + " de " + NomeMes(static_cast<uint16_t>(p.month), 0) + " de " +
           std::to_string(p.year);
}

void TDadosPIX::Clear() {
    const int32_t tipoChave = TIPOCHAVEPIX;
    *this = TDadosPIX{};
    TIPOCHAVEPIX = tipoChave;
    PSP = -1;
    IDBANCO = -1;
    DURACAO_PIX = 5;
    IDPIX = -1;
    IDBANCO_PIX = -1;
}

// ---- Daily message log ------------------------------------------------------------------------

void RegistraLogDiario(std::string_view Titulo, std::string_view Texto, std::string_view Detalhes) {
    try {
        const platform::DateTime agora = platform::now();
        std::string linha = "| evento: " + platform::dateTimeToText(agora) + " tipo: ";
        linha.append(Titulo).append(" descricao: ").append(Texto).append(" erro: ");
        linha.append(Detalhes).append(" |\r\n");
        linha = platform::text::utf8ToCp1252(linha);

        const std::string pasta = platform::system::programFolder() + "/log";
        std::error_code ec;
        std::filesystem::create_directories(pasta, ec);
        const std::string arquivo =
            pasta + "/" + SoNumeros(platform::dateToText(agora)) + ".zelkmoor";
        // Opened without blocking: a day file that is no regular file (a FIFO nobody reads, a
        // device) would hold the message dialog for ever. Such a file gets no line.
        int fd =
            ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
        if (fd < 0) return;
        struct stat tipo {};
        if (::fstat(fd, &tipo) != 0 || !S_ISREG(tipo.st_mode)) {
            ::close(fd);
            return;
        }
        const char* p = linha.data();
        size_t resta = linha.size();
        while (resta > 0) {
            ssize_t n = ::write(fd, p, resta);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            p += n;
            resta -= static_cast<size_t>(n);
        }
        ::close(fd);
    } catch (...) {
        // The log is best effort: the message is shown whether or not its line was kept.
    }
}

// ---- Interest ----------------------------------------------------------------------------------

namespace {

constexpr const char* kSqlJuros = "SELECT * FROM JUROS";
// The switch lives in the company's settings row; the company is a bound parameter.
constexpr const char* kSqlJurosSimples =
    "SELECT FIRST 1 FIN_JUROSSIMPLES FROM CONFIG WHERE EMPRESA = :EMPRESA ORDER BY ID";

}  // namespace

platform::Currency CalcJuros(platform::dataset::QueryDataset& fdqBusca, int32_t Empresa,
                             platform::Currency Valor, platform::Currency Dias) {
    using platform::Currency;
    if (Dias <= Currency()) return {};
    fdqBusca.close();
    fdqBusca.setSQL(kSqlJuros);
    fdqBusca.open();
    if (fdqBusca.isEmpty()) return {};
    fdqBusca.first();
    Currency taxa = fdqBusca.field("TAXA").asCurrency();
    taxa = taxa / Currency::fromInt(100);
    taxa = taxa / Currency::fromInt(30);

    int32_t simples = 0;
    {
        platform::db::Query config(fdqBusca.connection());
        config.setSQL(kSqlJurosSimples);
        config.param("EMPRESA").setInteger(Empresa);
        config.open();
        if (!config.eof()) simples = config.field("FIN_JUROSSIMPLES").asIntegerOr(0);
    }
    if (simples != 0) return (Valor * taxa) * Dias;

    // Day by day: each started day adds Valor x rate to the sum, rounded once per day. The
    // product is the same every day and the sum so far is a whole number of ten-thousandths,
    // so each step adds the product rounded (ties to even: an even sum stays even): the sum of
    // n days is n times the rounded product, computed at once however many days there are.
    const int64_t dias = (Dias.raw() + Currency::kScale - 1) / Currency::kScale;
    const Currency porDia = Valor * taxa;
    int64_t total = 0;
    if (__builtin_mul_overflow(porDia.raw(), dias, &total))
        throw std::overflow_error("juros fora do limite de valores");
    return Currency::fromRaw(total);
}
