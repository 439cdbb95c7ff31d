#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/datetime/DateTime.h"
#include "platform/db/ConnectionParams.h"
#include "platform/ini/IniFile.h"
#include "platform/money/Currency.h"

namespace platform::db {
class Connection;
}

// The suite's second utility unit: month names and the record types that the suite's routines
// pass around, with the unit-level variables that hold them on the desktop side.

//! The month's name ("Março"), or its first three characters when Abrevia is not 0; empty for
//! a month outside 1 to 12.
std::string NomeMes(uint16_t Mes, int Abrevia);

// ---- Stock of a product ------------------------------------------------------------------------

//! The total stock of a product (ESTOQUETOTAL of BUSCA_PRODUTOS for today, the company and
//! stock location given); 0 when no row comes back or anything fails.
platform::Currency BuscaEstoque(platform::db::Connection& Conexao, int32_t IDProduto,
                                int32_t Empresa, int32_t LocalEstoque);

// ---- Start-up configuration -------------------------------------------------------------------

//! The main database's part of the start-up configuration: from the main section of
//! zelkconfig.ini ("BANCO_DADOS" for 0, else "BANCO_DADOS" and the number's digits) it replaces
//! the main connection's parameters and fills DadosBanco. Main thread, before the listener can
//! start. Throws only when the file cannot be read at all.
void ConfiguraConexaoPrincipal(int32_t Secao, platform::db::ConnectionParams& FDConnection1);
//! The same from a configuration file already read.
void ConfiguraConexaoPrincipal(const platform::ini::IniFile& Ini, int32_t Secao,
                               platform::db::ConnectionParams& FDConnection1);

//! The section of zelkconfig.ini with the main database: "BANCO_DADOS" for 0, else
//! "BANCO_DADOS" directly followed by the number's decimal digits.
std::string SecaoBanco(int32_t Secao);

//! Fills a connection's parameter list as the start-up configuration does: cleared, then
//! "DriverID" "FB", "User_Name", "Password", "CharacterSet" "ISO8859_1", "Database".
void PreencheParametrosConexao(platform::db::ConnectionParams& Params, const std::string& Usuario,
                               const std::string& Senha, const std::string& Banco);

//! The file name (compared without regard to the case of A-Z) under which the program writes
//! the PAF-ECF file list at start-up: the sibling point-of-sale program's, without the
//! extension that its executables carry on Windows.
inline constexpr const char* kProgramaPAF = "Pelmarino";

//! Whether a program file's name (the last part of its path) is kProgramaPAF, letters A-Z
//! compared without regard to case; any further character makes it another program.
bool ProgramaPAF(const std::string& CaminhoPrograma);

//! Runs APP.BAT beside the program through the shell when the file is there, detached: the
//! program does not wait for it, and the script outlives the program. Whether it ran is not
//! reported.
void ExecutaAppBat();

// ---- The configuration file as it stands ------------------------------------------------------

//! zelkconfig.ini beside the program as it reads now, for code that reads it on every call so
//! that a change takes effect at the next call without a restart:
//!
//!     auto ini = ConfiguracaoAtual();
//!     std::string caminho = ini->readString("BANCO_DADOS", "PATH");
//!
//! The file is parsed again only when it changed since the last reading (its modification and
//! change times to the nanosecond, size, inode and device differ), and on every call while it
//! changed less than two seconds before it was read: a second write within the same tick of the
//! file system's clock leaves all of these alike. A missing file reads as empty. Thread-safe;
//! an unchanged file costs one stat and no lock. A new reading also puts into force the
//! database setting the whole process shares: CHAMADASBANCO of section BANCO_DADOS, the number
//! of calls that work inside the database at once (missing or 0: as many as the cores; -1:
//! no limit).
std::shared_ptr<const platform::ini::IniFile> ConfiguracaoAtual();
//! How many times ConfiguracaoAtual has parsed the file, for tests and benchmarks.
uint64_t LeiturasConfiguracao();

// ---- Shared records ---------------------------------------------------------------------------

struct TPRODUTO_CONTROLE {
    int32_t IDPRODUTO = 0;
    std::string IDLOTE;
    platform::DateTime DTFABRICACAO = 0;
    platform::DateTime DTLOTE = 0;
    platform::DateTime DTVENCIMENTO = 0;
    platform::Currency QTDEPORLOTE;
    platform::Currency ESTOQUE;
    platform::DateTime DTFIM = 0;
};

struct TProdutoEstoque {
    int32_t IDProduto = 0;
    platform::Currency Quantidade;
    platform::Currency Anterior;
};

struct TManifestoDest {
    std::string CHAVE;
    int32_t IDDOCUMENTO = 0;
    int32_t IDMANIFESTO = 0;
    std::string OBS;
    int32_t TIPO = 0;
};

struct TBoletoRemessas {
    int32_t ID = 0;
    int32_t NUMEROORDEM = 0;
    platform::DateTime DATA = 0;
    int32_t QUANTIDADE = 0;
    int32_t IDCARTEIRABOLETO = 0;
    platform::Currency VALORTOTAL;
    int32_t IDBANCO = 0;
    std::string BANCO;

    //! Zeroes the numbers and empties the bank's name.
    void Clear();
};

struct TCONVERTER_PARA_NF {
    int32_t IDMODELO = 0;
    std::string MODELO;
    std::string SERIE;
};

struct TDadosFB5_0 {
    int32_t INDEXLISTA = 0;
    std::string DESCRICAO;
    std::string USERNAME;
    std::string PASSWORD;
    std::string DATABASE;
    std::string HOST;
    bool EM_USO = false;
    std::string CONVERSAOBD;
    std::string PATHBACKUP;
};

struct TUPDATETABELAS {
    int32_t IDTABELAS = 0;
    std::string TABELA;
    std::string URL;
    bool ATUALIZAR = false;
    int32_t VERSAONOVA = 0;
    int32_t VERSAOATUAL = 0;

    //! Empties the unit's list of tables to update (ListaUpdateTabelas); the record itself is
    //! left as it is, unless it lives in that list.
    void Clear();
};

struct TRecordProdutoGrade {
    int32_t IDProduto = 0;
};

struct TRecordSincDPL {
    int32_t IDDPL = 0;
    int32_t IDMOVIMENTO = 0;
};

struct TRecordDeleteDPL {
    int32_t IDDPL = 0;
    int32_t IDMOVIMENTO = 0;
};

struct TTIPOLANCAMENTO {
    std::string TIPO;
    platform::Currency VALOR;
    std::string OBS;
};

struct TvarROTAS {
    int32_t ID = 0;
    int32_t IDCOMANDA = 0;
    std::string DESCRICAO;
    platform::Currency FRETE;
    std::string TIPO;
    int32_t IDENTREGADOR = 0;
    int32_t IDPESSOA = 0;
    platform::Currency TAXA;
    platform::Currency COUVERT;
    platform::Currency VALORTROCO;
    bool NOVODELIVERY = false;
};

struct TMOEDA_COTACAO {
    std::string MOEDA;
    std::string SIMBOLO;
    platform::Currency COTACAO;
    platform::DateTime DATAINICIAL = 0;
    platform::DateTime DATAFINAL = 0;
};

// Unit-level state of the desktop side (main thread only); released at program end.
extern TTIPOLANCAMENTO varTipoLancamento;
extern TvarROTAS varRotas;
extern std::vector<TPRODUTO_CONTROLE> ListaProdutoControle;
extern std::vector<TManifestoDest> ListaManifestoDest;
extern std::vector<TProdutoEstoque> ListaProdutoEstoque;
extern TBoletoRemessas varBoletoRemessas;
extern std::vector<TRecordSincDPL> ListaSincDPL;
extern std::vector<TRecordDeleteDPL> ListaDeleteDPL;
extern std::vector<TMOEDA_COTACAO> ListaMoedaCotacao;
extern std::vector<TRecordProdutoGrade> ListaProdutoGrade;
extern std::vector<TUPDATETABELAS> ListaUpdateTabelas;
extern std::vector<TDadosFB5_0> ListaDadosFB5_0;
extern TCONVERTER_PARA_NF varConverterParaNF;
